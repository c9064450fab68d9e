#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::analytics::logs {

inline constexpr log::Channel kQueue{"velmorante_lib::analytics::queue"};

}  // namespace brevo::analytics::logs
