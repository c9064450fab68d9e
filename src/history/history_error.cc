/*
 * Looks up a history error's fixed message by its kind; a repository failure's detail is logged
 * before being moved into the error.
 */
#include "history/history_error.h"

#include "base/log/log.h"
#include "history/log_channels.h"

namespace brevo::history {

std::string_view history_error_message(const HistoryError& error) { return HistoryError::kCases[error.kind()].message; }

HistoryError repository_failed(std::string detail) {
  log::warn(logs::kError, "[history][repository] failed error={}", detail);
  return HistoryError(HistoryError::Kind::RepositoryFailed, std::move(detail));
}

}  // namespace brevo::history
