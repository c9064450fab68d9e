#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::user::logs {

inline constexpr log::Channel kError{"velmorante_lib::user::error"};
inline constexpr log::Channel kService{"velmorante_lib::user::user_info_service"};
inline constexpr log::Channel kCommand{"velmorante_lib::user::user_info_command"};
// The sign-in commands that end or start a session write on the account module's targets.
inline constexpr log::Channel kAuthCommand{"velmorante_lib::auth::access_token_command"};
inline constexpr log::Channel kAuthService{"velmorante_lib::auth::access_token_service"};

}  // namespace brevo::user::logs
