#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::updater::logs {

inline constexpr log::Channel kUpdater{"velmorante_lib::updater"};
inline constexpr log::Channel kInstall{"velmorante_lib::updater::install"};

}  // namespace brevo::updater::logs
