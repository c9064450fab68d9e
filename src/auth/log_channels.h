#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::auth::logs {

inline constexpr log::Channel kError{"velmorante_lib::auth::error"};
inline constexpr log::Channel kCommand{"velmorante_lib::auth::access_token_command"};
inline constexpr log::Channel kService{"velmorante_lib::auth::access_token_service"};

}  // namespace brevo::auth::logs
