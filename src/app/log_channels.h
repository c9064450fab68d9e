#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::app_log {

inline constexpr log::Channel kApp{"velmorante_lib"};
inline constexpr log::Channel kDiagnostics{"velmorante_lib::diagnostics"};

}  // namespace brevo::app_log
