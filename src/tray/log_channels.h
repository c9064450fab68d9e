#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::tray::logs {

inline constexpr log::Channel kTray{"velmorante_lib::tray"};

}  // namespace brevo::tray::logs
