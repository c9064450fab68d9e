#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error/app_error.h"

namespace brevo::auth {
struct AuthModuleState;
}

namespace brevo::ai_content {

struct CreditPeriod {
  std::string starts_at;
  std::string ends_at;
  std::string valid_until;
  friend bool operator==(const CreditPeriod&, const CreditPeriod&) = default;
};

// The signed-in user's credits for the official service, as the service reports them.
struct CreditSummary {
  bool official_ai_available = false;
  std::optional<CreditPeriod> period;
  std::uint32_t cycle_days = 0;
  std::optional<std::string> granted_credits;  // decimal texts, never numbers
  std::optional<std::string> available_credits;
  friend bool operator==(const CreditSummary&, const CreditSummary&) = default;
};

std::expected<CreditSummary, std::string> read_credit_summary(const nlohmann::json& data);
nlohmann::ordered_json to_json(const CreditSummary& summary);

// Not signed in (or a refused refresh): the account's own error; any failure of the request
// itself: CreditsReadFailed, logged.
std::expected<CreditSummary, AppError> get_ai_credits(auth::AuthModuleState& auth);

}  // namespace brevo::ai_content
