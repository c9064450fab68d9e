#pragma once

#include <string>
#include <string_view>

#include "base/error/module_error.h"

namespace brevo::history {

enum class HistoryErrorKind {
  FileNameEmpty,
  FileNameTooLong,
  FileNameInvalid,
  SpeakerNameEmpty,
  SpeakerNameTooLong,
  SpeakerNameInvalid,
  SpeakerNotFound,
  ResultNotFound,
  SourceFileMissing,
  SourceAccessDenied,
  RepositoryFailed,
};

// The one error of the transcript store. The message is always the fixed text of the case;
// the carried task id or detail is for the log only.
class HistoryError final : public ModuleError<HistoryError, HistoryErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::RepositoryFailed>({
      {Kind::FileNameEmpty, "410001", "文件名不能为空"},
      {Kind::FileNameTooLong, "410002", "文件名过长"},
      {Kind::FileNameInvalid, "410003", "文件名包含不支持的字符"},
      {Kind::SpeakerNameEmpty, "410005", "说话人名称不能为空"},
      {Kind::SpeakerNameTooLong, "410006", "说话人名称最多 32 个字符"},
      {Kind::SpeakerNameInvalid, "410007", "说话人名称包含不支持的字符"},
      {Kind::SpeakerNotFound, "410008", "该说话人不存在"},
      {Kind::ResultNotFound, "410004", "转录结果不存在"},
      {Kind::SourceFileMissing, "410009", "原文件不存在"},
      {Kind::SourceAccessDenied, "410010", "原文件授权已失效"},
      {Kind::RepositoryFailed, "410900", "历史记录操作失败"},
  });

  explicit HistoryError(Kind kind) : ModuleError(kind) {}
  static HistoryError result_not_found(std::string task_id) {
    return HistoryError(Kind::ResultNotFound, std::move(task_id));
  }

  // The task id of ResultNotFound; detail() is the failure description of RepositoryFailed.
  const std::string& task_id() const { return detail(); }

 private:
  friend HistoryError repository_failed(std::string detail);
  HistoryError(Kind kind, std::string text) : ModuleError(kind, std::move(text)) {}
};

// The fixed user text of a history error (also its display text for other modules).
std::string_view history_error_message(const HistoryError& error);

// Turns a database failure into RepositoryFailed, logging the detail at Warn.
HistoryError repository_failed(std::string detail);

}  // namespace brevo::history
