#pragma once

#include <expected>
#include <string>

#include "auth/auth_error.h"
#include "auth/token_service.h"
#include "base/core/app_handle.h"

namespace brevo::auth {

// Asks the service to mail a sign-in code; reports login_code_send or login_code_fail.
// Only the lengths of the address reach the log.
std::expected<void, AuthError> send_email_code(AppHandle& app, AuthModuleState& state, const std::string& email,
                                               const std::string& locale);

// What a successful sign-in stored, and whether it created the account.
struct LoginOutcome {
  StoredAccessToken token;
  bool registered = false;
};

// Exchanges address and code for a token and stores it; reports login_success or login_fail.
// Only the lengths of address and code reach the log; the code is sent, never written down.
std::expected<LoginOutcome, AuthError> email_login(AppHandle& app, AuthModuleState& state, const std::string& email,
                                                   const std::string& code);

}  // namespace brevo::auth
