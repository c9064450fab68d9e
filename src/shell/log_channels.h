#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::shell::logs {

inline constexpr log::Channel kBridge{"velmorante_lib::shell::bridge"};

}  // namespace brevo::shell::logs
