#pragma once

#include <algorithm>
#include <memory>

#include "base/core/busy_work.h"
#include "task/task_module.h"

namespace brevo::task {

// A queued or running transcription keeps an unattended restart waiting; a failed task waits
// for the user, not for the program, and does not.
class TaskBusy final : public BusyWork {
 public:
  explicit TaskBusy(std::shared_ptr<TaskModuleState> state) : state_(std::move(state)) {}

  std::optional<std::string> busy_with() const override {
    auto tasks = state_->service.list_tasks();
    bool running =
        std::ranges::any_of(tasks, [](const TranscriptionTask& t) { return t.status != TaskStatus::Failed; });
    if (!running) return {};
    return "transcription";
  }

 private:
  std::shared_ptr<TaskModuleState> state_;
};

}  // namespace brevo::task
