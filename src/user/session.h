#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "auth/login_service.h"
#include "base/core/app_handle.h"
#include "user/user_info_service.h"

namespace brevo::user {

// What ending a session can fail with: the token file or the cached record.
using SessionError = std::variant<auth::AuthError, UserError>;

// Deletes the token file, then the cached record; stops at the first failure.
std::expected<void, SessionError> clear_session(AppHandle& app, const auth::AuthModuleState& auth);

// Fetches the user's record in the background after a sign-in; a failure is only logged.
void start_account_sync(AppHandle& app, std::string_view reason);
void run_account_sync(auth::AuthModuleState& auth, const UserModuleState& user, std::string_view reason);

// The sign-in command: the login, then the account sync "login_sync".
struct LoginStatus {
  std::string token_type;
  std::int64_t expires_at_epoch_seconds = 0;
};
nlohmann::ordered_json login_status_json(const LoginStatus& status);
std::expected<LoginStatus, auth::AuthError> email_login_command(AppHandle& app, auth::AuthModuleState& auth,
                                                                const std::string& email, const std::string& code);

// Asks the service to delete the account (confirmed by a mailed code), then ends the session.
std::expected<void, SessionError> delete_account(AppHandle& app, auth::AuthModuleState& auth, const std::string& code);

}  // namespace brevo::user
