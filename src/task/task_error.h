#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::task {

// The error of every task operation a caller invokes directly (submit, list, retry, discard).
// The message is the fixed text of the case; a carried id or detail goes to the log only.
class TaskServiceError final : public CodedError {
 public:
  enum class Kind {
    EmptyFiles,
    FilePathRequired,
    TaskNotFound,
    InvalidState,
    QueueUnavailable,
    QueueFull,
    UnsupportedFile,
    OperationFailed,
  };

  explicit TaskServiceError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  static TaskServiceError task_not_found(std::string task_id) { return TaskServiceError(Kind::TaskNotFound, task_id); }
  static TaskServiceError queue_unavailable(std::string detail) {
    return TaskServiceError(Kind::QueueUnavailable, std::move(detail));
  }

  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  // The task id of TaskNotFound, the detail of InvalidState, QueueUnavailable, OperationFailed.
  const std::string& detail() const { return detail_; }

  std::string_view code() const override;
  std::string message() const override;
  // "QueueUnavailable { detail: \"channel closed\" }", "EmptyFiles".
  std::string debug() const;

 private:
  Kind kind_;
  std::string detail_;
};

std::string_view task_service_error_code(const TaskServiceError& error);
std::string task_service_error_message(const TaskServiceError& error);

// The two constructors that log their detail once, at Warn.
TaskServiceError task_invalid_state(std::string detail);
TaskServiceError task_operation_failed(std::string detail);

}  // namespace brevo::task
