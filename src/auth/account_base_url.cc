#include "auth/account_base_url.h"

#include <cstdlib>

#include "auth/log_channels.h"

#ifndef BREVO_ACCOUNT_BASE_URL_DEFAULT
#define BREVO_ACCOUNT_BASE_URL_DEFAULT "https://api.brevoscribe.app"
#endif

namespace brevo::auth {

std::string account_service_base_url() {
  if (const char* value = std::getenv("BREVO_ACCOUNT_BASE_URL"); value && *value) {
    // The account service receives the user's password and hands out the tokens: a replaced
    // one is a test hook, and the log says so.
    log::warn(logs::kService, "[auth][config] test_override_applied variable=BREVO_ACCOUNT_BASE_URL value={}", value);
    return value;
  }
  return BREVO_ACCOUNT_BASE_URL_DEFAULT;
}

}  // namespace brevo::auth
