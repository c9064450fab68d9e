/*
 * Maps failures in two steps without keeping state: a client error becomes a kind, and a kind
 * becomes the code to report. Only an error the service itself answered is looked up by its code.
 * Whatever neither step recognises ends as the general failure, so a caller does not have to
 * handle an unknown code.
 */
#include "auth/official_ai_errors.h"

#include <utility>

namespace brevo::auth {

std::string_view official_ai_failure_code(OfficialAiFailure failure) {
  using enum OfficialAiFailure;
  switch (failure) {
    case OfficialUnavailable:
      return "416006";
    case CreditsInsufficient:
      return "416012";
    case EmptySource:
      return "416003";
    case InputTooLong:
      return "416004";
    case OfficialBusy:
      return "416013";
    case OfficialFailed:
      return "416014";
    case InvalidOutput:
      return "416007";
    case SettlementUnconfirmed:
      return "416015";
    case OfficialModelUnavailable:
      return "416016";
    case OutputTruncated:
      return "416017";
    case OfficialConcurrencyLimit:
      return "416019";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; it gets the code
  // of OfficialFailed.
  return "416014";
}

OfficialAiError map_service_error_code(ApiClientError error) {
  using enum OfficialAiFailure;
  switch (error.kind()) {
    case ApiClientError::Kind::Unauthorized:
      return AuthError::login_required();
    case ApiClientError::Kind::Transport:
    case ApiClientError::Kind::Decode:
      return OfficialFailed;
    case ApiClientError::Kind::Server:
      break;
  }
  static constexpr std::pair<std::string_view, OfficialAiFailure> kCodes[] = {
      {"200800", OfficialUnavailable},
      {"200802", CreditsInsufficient},
      {"200803", EmptySource},
      {"200804", InputTooLong},
      {"200805", OfficialBusy},
      {"200806", OfficialFailed},
      {"200807", InvalidOutput},
      {"200808", SettlementUnconfirmed},
      {"200809", OfficialModelUnavailable},
      {"200810", OutputTruncated},
      {"200811", OfficialConcurrencyLimit},
  };
  for (const auto& [code, failure] : kCodes) {
    if (error.server_code() == code) return failure;
  }
  // Kept whole, so the caller can still read the service's own answer from it.
  if (error.server_code() == "100000") return error;
  return OfficialFailed;
}

}  // namespace brevo::auth
