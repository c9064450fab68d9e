#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::general_settings::logs {

inline constexpr log::Channel kCommand{"velmorante_lib::general_settings::general_settings_command"};

}  // namespace brevo::general_settings::logs
