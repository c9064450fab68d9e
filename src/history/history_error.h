#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::history {

// The one error of the transcript store. The message is always the fixed text of the case;
// the carried task id or detail is for the log only.
class HistoryError final : public CodedError {
 public:
  enum class Kind {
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

  explicit HistoryError(Kind kind) : kind_(kind) {}
  static HistoryError result_not_found(std::string task_id) {
    return HistoryError(Kind::ResultNotFound, std::move(task_id));
  }

  // Every variant with its code and message, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  // The task id of ResultNotFound.
  const std::string& task_id() const { return text_; }
  // The failure description of RepositoryFailed.
  const std::string& detail() const { return text_; }

  std::string_view code() const override;
  std::string message() const override;

 private:
  friend HistoryError repository_failed(std::string detail);
  HistoryError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The fixed user text of a history error (also its display text for other modules).
std::string_view history_error_message(const HistoryError& error);

// Turns a database failure into RepositoryFailed, logging the detail at Warn.
HistoryError repository_failed(std::string detail);

}  // namespace brevo::history
