#pragma once

#include <string>
#include <string_view>

#include "base/error/module_error.h"

namespace brevo::task {

enum class TaskServiceErrorKind {
  EmptyFiles,
  FilePathRequired,
  TaskNotFound,
  InvalidState,
  QueueUnavailable,
  QueueFull,
  UnsupportedFile,
  OperationFailed,
};

// The error of every task operation a caller invokes directly (submit, list, retry, discard).
// The message is the fixed text of the case; a carried id or detail goes to the log only.
class TaskServiceError final : public ModuleError<TaskServiceError, TaskServiceErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::OperationFailed>({
      {Kind::EmptyFiles, "408001", "请至少选择一个文件"},
      {Kind::FilePathRequired, "408002", "文件路径不能为空"},
      {Kind::TaskNotFound, "408003", "任务不存在"},
      {Kind::InvalidState, "408004", "当前任务状态不允许执行该操作"},
      {Kind::QueueUnavailable, "408005", "任务队列不可用"},
      {Kind::QueueFull, "408006", "排队任务不能超过 512 个"},
      {Kind::UnsupportedFile, "408008", "不支持该文件格式"},
      {Kind::OperationFailed, "408900", "任务操作失败"},
  });

  // detail(): the task id of TaskNotFound, the detail of InvalidState, QueueUnavailable,
  // OperationFailed.
  explicit TaskServiceError(Kind kind, std::string detail = {}) : ModuleError(kind, std::move(detail)) {}
  static TaskServiceError task_not_found(std::string task_id) { return TaskServiceError(Kind::TaskNotFound, task_id); }
  static TaskServiceError queue_unavailable(std::string detail) {
    return TaskServiceError(Kind::QueueUnavailable, std::move(detail));
  }

  // "QueueUnavailable { detail: \"channel closed\" }", "EmptyFiles".
  std::string debug() const;
};

std::string_view task_service_error_code(const TaskServiceError& error);
std::string task_service_error_message(const TaskServiceError& error);

// The two constructors that log their detail once, at Warn.
TaskServiceError task_invalid_state(std::string detail);
TaskServiceError task_operation_failed(std::string detail);

}  // namespace brevo::task
