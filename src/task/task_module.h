#pragma once

#include <memory>
#include <string_view>

#include "task/task_service.h"
#include "task/transcription_worker.h"

namespace brevo::task {

// The managed state the task commands read: the one TaskService (the MCP server takes its own
// copy) and the worker that runs its queue. Dropping it stops the worker.
struct TaskModuleState {
  static constexpr std::string_view kStateName = "TaskModuleState";
  TaskService service;
  std::shared_ptr<TranscriptionWorker> worker;
};

// Builds the service and starts its worker thread.
std::shared_ptr<TaskModuleState> init_task_module(TaskService::Parts parts);

}  // namespace brevo::task
