#pragma once

#include <string>

namespace brevo::auth {

// The account service's base URL: fixed when the program is built; the environment variable
// BREVO_ACCOUNT_BASE_URL replaces it (tests point it at a local server).
std::string account_service_base_url();

}  // namespace brevo::auth
