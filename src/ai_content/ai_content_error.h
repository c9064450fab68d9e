#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::ai_content {

// The error of AI content: a plain variant with a fixed code and message. The codes do not
// follow the declaration order (OutputTruncated is 416017, Interrupted 416010).
class AiContentError final : public CodedError {
 public:
  enum class Kind {
    RecordNotFound,
    SourceReadFailed,
    EmptySource,
    InputTooLong,
    InvalidSelection,
    OfficialUnavailable,
    InvalidOutput,
    OutputTruncated,
    ReadFailed,
    SaveFailed,
    CreditsInsufficient,
    CreditsReadFailed,
    OfficialBusy,
    OfficialConcurrencyLimit,
    OfficialFailed,
    SettlementUnconfirmed,
    OfficialModelUnavailable,
    Interrupted,
  };

  constexpr AiContentError(Kind kind) : kind_(kind) {}  // NOLINT: a variant is its error

  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  // The variant's name, as logs show it.
  std::string_view name() const;
  std::string_view code() const override;
  std::string message() const override;

  friend bool operator==(const AiContentError& a, const AiContentError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

// A round's failure of any module (AI content, a user's provider, the account client), owned and
// shared so the run can hand it to the supervisor.
using RoundError = std::shared_ptr<const CodedError>;

template <class E>
RoundError round_error(E error) {
  return std::make_shared<E>(std::move(error));
}

// The {code, message} kept for a failed generation.
struct ErrorRecord {
  std::string code;
  std::string message;
  friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

ErrorRecord to_error_record(const CodedError& error);

}  // namespace brevo::ai_content
