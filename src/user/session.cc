/*
 * Starts and ends a signed-in session by driving the auth module's token state and the user
 * module's cached record together. A login returns its token details at once and leaves the record
 * fetch to a spawned task, whose outcome the caller never sees. Logout and account deletion share
 * one clearing path, token first and record second; deletion reaches it only after the service has
 * accepted the request. Where a module state is looked up in the app, its absence skips the step
 * quietly.
 */
#include "user/session.h"

#include "user/log_channels.h"

namespace brevo::user {

std::expected<void, SessionError> clear_session(AppHandle& app, const auth::AuthModuleState& auth) {
  log::info(logs::kAuthService, "[auth][service] clear_token");
  if (auto removed = auth.repository.remove(); !removed) return std::unexpected(SessionError(removed.error()));
  log::info(logs::kService, "[user][service] clear_cache");
  auto user = app.states().get<UserModuleState>();
  // Without a user module there is no record to delete, so removing the token alone counts as
  // success.
  if (!user) return {};
  if (auto removed = user->repository.remove(); !removed) return std::unexpected(SessionError(removed.error()));
  return {};
}

void run_account_sync(auth::AuthModuleState& auth, const UserModuleState& user, std::string_view reason) {
  auto fetched = fetch_user_info(auth, user);
  if (fetched) return;
  log::warn(logs::kAuthCommand, "[user][worker] account_sync_user_failed reason={} error_code={} error={}", reason,
            fetched.error().code(), fetched.error().message());
}

void start_account_sync(AppHandle& app, std::string_view reason) {
  auto auth = app.states().get<auth::AuthModuleState>();
  auto user = app.states().get<UserModuleState>();
  if (!auth || !user) return;
  // The task may outlive this call, so it holds its own handles on both states and copies reason
  // into a string; a captured view could dangle.
  app.runtime().spawn([auth, user, reason = std::string(reason)] { run_account_sync(*auth, *user, reason); });
}

nlohmann::ordered_json login_status_json(const LoginStatus& status) {
  nlohmann::ordered_json json;
  json["isLoggedIn"] = true;
  json["tokenType"] = status.token_type;
  json["expiresAtEpochSeconds"] = status.expires_at_epoch_seconds;
  return json;
}

std::expected<LoginStatus, auth::AuthError> email_login_command(AppHandle& app, auth::AuthModuleState& auth,
                                                                const std::string& email, const std::string& code) {
  log::info(logs::kAuthCommand, "[auth][command] email_login email_len={} code_len={}", email.size(), code.size());
  auto outcome = auth::email_login(app, auth, email, code);
  if (!outcome) return std::unexpected(outcome.error());
  start_account_sync(app, "login_sync");
  return LoginStatus{outcome->token.token_type, outcome->token.expires_at_epoch_seconds};
}

std::expected<void, SessionError> delete_account(AppHandle& app, auth::AuthModuleState& auth, const std::string& code) {
  log::info(logs::kAuthCommand, "[auth][command] delete_account code_len={}", code.size());
  log::info(logs::kAuthService, "[auth][service] delete_account code_len={}", code.size());
  nlohmann::ordered_json body;
  body["code"] = code;
  auto answer = auth::send_protected_request(auth, "/v1/users/delete", body);
  if (!answer) {
    // The request fails with one of two error types: an AuthError passes through as it is, while a
    // client error is first mapped to one.
    if (auto* error = std::get_if<auth::AuthError>(&answer.error())) return std::unexpected(SessionError(*error));
    return std::unexpected(SessionError(auth::map_api_error_to_auth(std::get<auth::ApiClientError>(answer.error()))));
  }
  // The answer must also decode as one without data; if it doesn't, clear_session is not reached
  // and the local session stays.
  if (auto nothing = auth::decode_data<std::monostate>(*answer, auth::read_no_data); !nothing)
    return std::unexpected(SessionError(auth::map_api_error_to_auth(nothing.error())));
  return clear_session(app, auth);
}

}  // namespace brevo::user
