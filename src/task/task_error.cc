#include "task/task_error.h"

#include <fmt/format.h>

#include "task/log_channels.h"

namespace brevo::task {

namespace {

using enum TaskServiceError::Kind;

constexpr auto kCases = make_error_table<OperationFailed>({
    {EmptyFiles, "408001", "请至少选择一个文件"},
    {FilePathRequired, "408002", "文件路径不能为空"},
    {TaskNotFound, "408003", "任务不存在"},
    {InvalidState, "408004", "当前任务状态不允许执行该操作"},
    {QueueUnavailable, "408005", "任务队列不可用"},
    {QueueFull, "408006", "排队任务不能超过 512 个"},
    {UnsupportedFile, "408008", "不支持该文件格式"},
    {OperationFailed, "408900", "任务操作失败"},
});

constexpr std::string_view kNames[] = {"EmptyFiles",       "FilePathRequired", "TaskNotFound",    "InvalidState",
                                       "QueueUnavailable", "QueueFull",        "UnsupportedFile", "OperationFailed"};

}  // namespace

std::span<const ErrorCase<TaskServiceError::Kind>> TaskServiceError::cases() { return kCases.cases(); }
std::string_view TaskServiceError::code() const { return kCases[kind_].code; }
std::string TaskServiceError::message() const { return std::string(kCases[kind_].message); }

std::string TaskServiceError::debug() const {
  std::string_view name = kNames[static_cast<std::size_t>(kind_)];
  switch (kind_) {
    case TaskNotFound:
      return fmt::format("{} {{ task_id: \"{}\" }}", name, detail_);
    case InvalidState:
    case QueueUnavailable:
    case OperationFailed:
      return fmt::format("{} {{ detail: \"{}\" }}", name, detail_);
    default:
      return std::string(name);
  }
}

std::string_view task_service_error_code(const TaskServiceError& error) { return error.code(); }
std::string task_service_error_message(const TaskServiceError& error) { return error.message(); }

TaskServiceError task_invalid_state(std::string detail) {
  log::warn(logs::kError, "[task][service] invalid_state error={}", detail);
  return TaskServiceError(InvalidState, std::move(detail));
}

TaskServiceError task_operation_failed(std::string detail) {
  log::warn(logs::kError, "[task][service] failed error={}", detail);
  return TaskServiceError(OperationFailed, std::move(detail));
}

}  // namespace brevo::task
