/*
 * Gives an error variant its log name and copies a coded error into an owned code and message
 * pair.
 */
#include "ai_content/ai_content_error.h"

#include <array>

namespace brevo::ai_content {

namespace {

// name() indexes this by enumerator value, so the order must match AiContentErrorKind; swapping
// two entries would still compile.
constexpr std::array<std::string_view, 18> kNames = {
    "RecordNotFound",
    "SourceReadFailed",
    "EmptySource",
    "InputTooLong",
    "InvalidSelection",
    "OfficialUnavailable",
    "InvalidOutput",
    "OutputTruncated",
    "ReadFailed",
    "SaveFailed",
    "CreditsInsufficient",
    "CreditsReadFailed",
    "OfficialBusy",
    "OfficialConcurrencyLimit",
    "OfficialFailed",
    "SettlementUnconfirmed",
    "OfficialModelUnavailable",
    "Interrupted",
};

}  // namespace

std::string_view AiContentError::name() const { return kNames[static_cast<std::size_t>(kind())]; }
ErrorRecord to_error_record(const CodedError& error) { return {std::string(error.code()), error.message()}; }

}  // namespace brevo::ai_content
