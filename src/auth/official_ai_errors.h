#pragma once

#include <string_view>
#include <variant>

#include "auth/api_client_error.h"
#include "auth/auth_error.h"

namespace brevo::auth {

// The official AI service's own failures, as the AI content feature reports them; the codes
// are that feature's, which also owns their messages.
enum class OfficialAiFailure {
  OfficialUnavailable,
  CreditsInsufficient,
  EmptySource,
  InputTooLong,
  OfficialBusy,
  OfficialFailed,
  InvalidOutput,
  SettlementUnconfirmed,
  OfficialModelUnavailable,
  OutputTruncated,
  OfficialConcurrencyLimit,
};

std::string_view official_ai_failure_code(OfficialAiFailure failure);

// What a failed official AI request becomes: one of the feature's kinds, LoginRequired, or the
// client error itself (the service's generic "100000").
using OfficialAiError = std::variant<OfficialAiFailure, AuthError, ApiClientError>;

OfficialAiError map_service_error_code(ApiClientError error);

}  // namespace brevo::auth
