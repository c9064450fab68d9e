/*
 * Gives a task error its debugging text and free-function access to its code and message. The two
 * logging constructors write the detail before moving it into the error; an error built directly
 * logs nothing here.
 */
#include "task/task_error.h"

#include <fmt/format.h>

#include "task/log_channels.h"

namespace brevo::task {

namespace {

using enum TaskServiceError::Kind;

// Indexed by the numeric value of the kind, so the order must match TaskServiceErrorKind.
constexpr std::string_view kNames[] = {"EmptyFiles",       "FilePathRequired", "TaskNotFound",    "InvalidState",
                                       "QueueUnavailable", "QueueFull",        "UnsupportedFile", "OperationFailed"};

}  // namespace

std::string TaskServiceError::debug() const {
  std::string_view name = kNames[static_cast<std::size_t>(kind())];
  switch (kind()) {
    case TaskNotFound:
      // Doubled braces print as single ones: id a1 gives TaskNotFound { task_id: "a1" }.
      return fmt::format("{} {{ task_id: \"{}\" }}", name, detail());
    case InvalidState:
    case QueueUnavailable:
    case OperationFailed:
      return fmt::format("{} {{ detail: \"{}\" }}", name, detail());
    default:
      return std::string(name);
  }
}

std::string_view task_service_error_code(const TaskServiceError& error) { return error.code(); }
std::string task_service_error_message(const TaskServiceError& error) { return error.message(); }

TaskServiceError task_invalid_state(std::string detail) {
  // Must come before the move below, which leaves detail without its text.
  log::warn(logs::kError, "[task][service] invalid_state error={}", detail);
  return TaskServiceError(InvalidState, std::move(detail));
}

TaskServiceError task_operation_failed(std::string detail) {
  log::warn(logs::kError, "[task][service] failed error={}", detail);
  return TaskServiceError(OperationFailed, std::move(detail));
}

}  // namespace brevo::task
