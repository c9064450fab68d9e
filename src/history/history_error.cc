#include "history/history_error.h"

#include "base/log/log.h"
#include "history/log_channels.h"

namespace brevo::history {

namespace {

struct CaseText {
  std::string_view code;
  std::string_view message;
};

CaseText case_text(HistoryError::Kind kind) {
  using enum HistoryError::Kind;
  switch (kind) {
    case FileNameEmpty: return {"410001", "文件名不能为空"};
    case FileNameTooLong: return {"410002", "文件名过长"};
    case FileNameInvalid: return {"410003", "文件名包含不支持的字符"};
    case SpeakerNameEmpty: return {"410005", "说话人名称不能为空"};
    case SpeakerNameTooLong: return {"410006", "说话人名称最多 32 个字符"};
    case SpeakerNameInvalid: return {"410007", "说话人名称包含不支持的字符"};
    case SpeakerNotFound: return {"410008", "该说话人不存在"};
    case ResultNotFound: return {"410004", "转录结果不存在"};
    case SourceFileMissing: return {"410009", "原文件不存在"};
    case SourceAccessDenied: return {"410010", "原文件授权已失效"};
    case RepositoryFailed: return {"410900", "历史记录操作失败"};
  }
  return {"410900", "历史记录操作失败"};
}

}  // namespace

std::string_view HistoryError::code() const { return case_text(kind_).code; }

std::string HistoryError::message() const { return std::string(case_text(kind_).message); }

std::string_view history_error_message(const HistoryError& error) { return case_text(error.kind()).message; }

HistoryError repository_failed(std::string detail) {
  log::warn(logs::kError, "[history][repository] failed error={}", detail);
  return HistoryError(HistoryError::Kind::RepositoryFailed, std::move(detail));
}

}  // namespace brevo::history
