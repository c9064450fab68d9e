/*
 * Builds the service, then the worker from it, and only afterwards moves the service into the
 * shared state.
 */
#include "task/task_module.h"

namespace brevo::task {

std::shared_ptr<TaskModuleState> init_task_module(TaskService::Parts parts) {
  TaskService service(std::move(parts));
  auto worker = std::make_shared<TranscriptionWorker>(service);
  return std::make_shared<TaskModuleState>(TaskModuleState{std::move(service), std::move(worker)});
}

}  // namespace brevo::task
