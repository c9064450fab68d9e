#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::log::channels {

inline constexpr Channel kApp{"velmorante_lib"};
inline constexpr Channel kError{"velmorante_lib::error"};

}  // namespace brevo::log::channels
