#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::software_update_settings::logs {

inline constexpr log::Channel kCommand{"velmorante_lib::software_update_settings::software_update_settings_command"};

}  // namespace brevo::software_update_settings::logs
