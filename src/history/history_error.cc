#include "history/history_error.h"

#include "base/log/log.h"
#include "history/log_channels.h"

namespace brevo::history {

namespace {

using enum HistoryError::Kind;

constexpr auto kCases = make_error_table<RepositoryFailed>({
    {FileNameEmpty, "410001", "文件名不能为空"},
    {FileNameTooLong, "410002", "文件名过长"},
    {FileNameInvalid, "410003", "文件名包含不支持的字符"},
    {SpeakerNameEmpty, "410005", "说话人名称不能为空"},
    {SpeakerNameTooLong, "410006", "说话人名称最多 32 个字符"},
    {SpeakerNameInvalid, "410007", "说话人名称包含不支持的字符"},
    {SpeakerNotFound, "410008", "该说话人不存在"},
    {ResultNotFound, "410004", "转录结果不存在"},
    {SourceFileMissing, "410009", "原文件不存在"},
    {SourceAccessDenied, "410010", "原文件授权已失效"},
    {RepositoryFailed, "410900", "历史记录操作失败"},
});

}  // namespace

std::span<const ErrorCase<HistoryError::Kind>> HistoryError::cases() { return kCases.cases(); }

std::string_view HistoryError::code() const { return kCases[kind_].code; }

std::string HistoryError::message() const { return std::string(kCases[kind_].message); }

std::string_view history_error_message(const HistoryError& error) { return kCases[error.kind()].message; }

HistoryError repository_failed(std::string detail) {
  log::warn(logs::kError, "[history][repository] failed error={}", detail);
  return HistoryError(HistoryError::Kind::RepositoryFailed, std::move(detail));
}

}  // namespace brevo::history
