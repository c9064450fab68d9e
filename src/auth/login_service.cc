/*
 * Carries out the two steps of an e-mail login: requesting a code, then trading it for a token.
 * Both requests go out without authorization, as no token exists yet, and client failures pass
 * through map_api_error_to_auth. Once its request has been answered or has failed, each function
 * tracks one analytics event for the outcome.
 */
#include "auth/login_service.h"

#include "auth/log_channels.h"
#include "base/analytics/analytics_event.h"

namespace brevo::auth {

std::expected<void, AuthError> send_email_code(AppHandle& app, AuthModuleState& state, const std::string& email,
                                               const std::string& locale) {
  log::info(logs::kService, "[auth][service] send_email_code email_len={}", email.size());
  nlohmann::ordered_json body;
  body["email"] = email;
  body["locale"] = locale;
  auto answer = state.account_client.post_json("/v1/auth/send-email-code", body, std::nullopt);
  if (!answer) {
    AuthError error = map_api_error_to_auth(answer.error());
    // Tracks the mapped code, so a server answer of 200003 is counted as 402002. It is read before
    // error is moved into the return value.
    analytics::track_analytics_event(app, analytics::LoginCodeFail{std::string(error.code())});
    return std::unexpected(std::move(error));
  }
  analytics::track_analytics_event(app, analytics::LoginCodeSend{});
  return {};
}

std::expected<LoginOutcome, AuthError> email_login(AppHandle& app, AuthModuleState& state, const std::string& email,
                                                   const std::string& code) {
  log::info(logs::kService, "[auth][service] email_login email_len={} code_len={}", email.size(), code.size());
  // The steps sit in a lambda so that each early return, from the request, the decoding or the
  // save, reaches the one failure event below.
  auto outcome = [&]() -> std::expected<LoginOutcome, AuthError> {
    nlohmann::ordered_json body;
    body["email"] = email;
    body["code"] = code;
    body["source"] = "DESKTOP";
    auto answer = state.account_client.post_json("/v1/auth/email-login", body, std::nullopt);
    if (!answer) return std::unexpected(map_api_error_to_auth(answer.error()));
    auto response = decode_data<TokenResponse>(*answer, read_token_response);
    // A decoding failure has no auth kind of its own, so it comes back as Remote.
    if (!response) return std::unexpected(map_api_error_to_auth(response.error()));
    // Success depends on the save too: if it fails, the login fails although the service accepted
    // the code.
    auto stored = save_login_token(state.repository, *response);
    if (!stored) return std::unexpected(stored.error());
    return LoginOutcome{std::move(*stored), response->registered};
  }();
  if (!outcome) {
    analytics::track_analytics_event(app, analytics::LoginFail{std::string(outcome.error().code())});
    return outcome;
  }
  analytics::track_analytics_event(app, analytics::LoginSuccess{outcome->registered});
  return outcome;
}

}  // namespace brevo::auth
