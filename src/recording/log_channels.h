#pragma once

#include "base/log/log.h"

// The log channels of the recording module.
namespace brevo::recording::logs {

inline constexpr log::Channel kError{"velmorante_lib::recording::error"};
inline constexpr log::Channel kCapture{"velmorante_lib::recording::capture"};

}  // namespace brevo::recording::logs
