/*
 * Fetches the signed-in user's credit summary from the account service, checks it strictly and can
 * write it out as JSON again. A query first obtains a valid access token, sends the request with
 * it and has the reply's data decoded by the reader here. The reader reports problems as plain
 * text, which ends up in the log, while the caller gets an application error. Token state is
 * shared with the auth module, and a refused token is cleared there.
 */
#include "ai_content/credits.h"

#include "ai_content/ai_content_error.h"
#include "ai_content/log_channels.h"
#include "auth/api_client.h"
#include "auth/log_channels.h"
#include "auth/token_service.h"

namespace brevo::ai_content {

namespace {

constexpr std::string_view kCreditsPath = "/v1/ai/credits";

// A key that is absent or null succeeds with an empty optional; the error side is for a value of
// the wrong type. A JSON number such as 12.5 is refused, not converted, so amounts keep the exact
// text the service sent.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& data, const char* key) {
  auto found = data.find(key);
  if (found == data.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`, expected a string");
  return std::optional<std::string>(found->get<std::string>());
}

// Null is no substitute here: it fails as an invalid type, while an absent key fails as a missing
// field.
std::expected<std::string, std::string> required_text(const nlohmann::json& data, const char* key) {
  auto found = data.find(key);
  if (found == data.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!found->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`, expected a string");
  return found->get<std::string>();
}

}  // namespace

std::expected<CreditSummary, std::string> read_credit_summary(const nlohmann::json& data) {
  if (!data.is_object()) return std::unexpected("invalid type, expected struct CreditSummary");
  CreditSummary summary;
  auto available = data.find("officialAiAvailable");
  if (available == data.end()) return std::unexpected("missing field `officialAiAvailable`");
  if (!available->is_boolean()) return std::unexpected("invalid type for `officialAiAvailable`, expected a boolean");
  summary.official_ai_available = available->get<bool>();

  auto cycle = data.find("cycleDays");
  if (cycle == data.end()) return std::unexpected("missing field `cycleDays`");
  // The type test must come before the read. 30 passes; -1 and 30.0 are not unsigned integers and
  // fail, and 4294967296 fails for being one above UINT32_MAX, so the cast below cannot lose bits.
  if (!cycle->is_number_unsigned() || cycle->get<std::uint64_t>() > UINT32_MAX) {
    return std::unexpected("invalid value for `cycleDays`, expected u32");
  }
  summary.cycle_days = static_cast<std::uint32_t>(cycle->get<std::uint64_t>());

  // The period may be absent or null, but once it is an object all three of its texts are
  // required. If several are bad, the first in the order startsAt, endsAt, validUntil is reported.
  auto period = data.find("period");
  if (period != data.end() && !period->is_null()) {
    if (!period->is_object()) return std::unexpected("invalid type for `period`, expected struct CreditPeriod");
    auto starts = required_text(*period, "startsAt");
    auto ends = required_text(*period, "endsAt");
    auto valid = required_text(*period, "validUntil");
    if (!starts) return std::unexpected(starts.error());
    if (!ends) return std::unexpected(ends.error());
    if (!valid) return std::unexpected(valid.error());
    summary.period = CreditPeriod{*starts, *ends, *valid};
  }
  auto granted = optional_text(data, "grantedCredits");
  if (!granted) return std::unexpected(granted.error());
  auto left = optional_text(data, "availableCredits");
  if (!left) return std::unexpected(left.error());
  summary.granted_credits = *granted;
  summary.available_credits = *left;
  return summary;
}

// Missing values are written as null instead of being left out, so a consumer finds the same keys
// each time, and read_credit_summary accepts the result back. ordered_json keeps insertion order,
// so moving these statements changes the order of the output.
nlohmann::ordered_json to_json(const CreditSummary& summary) {
  auto text = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["officialAiAvailable"] = summary.official_ai_available;
  if (summary.period) {
    nlohmann::ordered_json period = nlohmann::ordered_json::object();
    period["startsAt"] = summary.period->starts_at;
    period["endsAt"] = summary.period->ends_at;
    period["validUntil"] = summary.period->valid_until;
    out["period"] = std::move(period);
  } else {
    out["period"] = nullptr;
  }
  out["cycleDays"] = summary.cycle_days;
  out["grantedCredits"] = text(summary.granted_credits);
  out["availableCredits"] = text(summary.available_credits);
  return out;
}

std::expected<CreditSummary, AppError> get_ai_credits(auth::AuthModuleState& state) {
  auto token = auth::get_valid_access_token(state);
  if (!token) return std::unexpected(AppError(token.error()));
  auto data = state.account_client.get_json(kCreditsPath, auth::Authorization{token->token_type, token->token});
  // The reader runs only if the request brought data. A failed request and an unreadable reply
  // both end up as an ApiClientError in `summary`, so the handling below covers the two alike.
  std::expected<CreditSummary, auth::ApiClientError> summary =
      data ? auth::decode_data<CreditSummary>(*data, read_credit_summary) : std::unexpected(data.error());
  if (summary) return std::move(*summary);
  if (summary.error().kind() == auth::ApiClientError::Kind::Unauthorized) {
    // A refused token is dropped when it is still the stored one; the credits stay unreadable.
    log::warn(auth::logs::kService, "[auth][service] protected_auth_failed path={}", kCreditsPath);
    // The token text used for this request is passed along so that a newer token, stored in the
    // meantime, is not thrown away. No second request follows.
    auth::clear_token_if_current(state, token->token, summary.error());
  }
  // An unauthorized reply reaches this point too, so it leaves both warnings in the log. The
  // detailed message stays in the log; the returned error holds only the kind.
  log::warn(logs::kCredits, "[credit][service] query_failed error={}", summary.error().message());
  return std::unexpected(AppError(AiContentError(AiContentError::Kind::CreditsReadFailed)));
}

}  // namespace brevo::ai_content
