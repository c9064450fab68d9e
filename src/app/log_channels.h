#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::app_log {

inline constexpr log::Channel kApp{"velmorante_lib"};
inline constexpr log::Channel kDiagnostics{"velmorante_lib::diagnostics"};
// Rows of modules not built yet keep the targets those modules will log under.
inline constexpr log::Channel kMcpCommand{"velmorante_lib::mcp::mcp_command"};

}  // namespace brevo::app_log
