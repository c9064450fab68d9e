#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::mcp::logs {

inline constexpr log::Channel kManager{"velmorante_lib::mcp::manager"};
inline constexpr log::Channel kServer{"velmorante_lib::mcp::server"};
inline constexpr log::Channel kError{"velmorante_lib::mcp::error"};
inline constexpr log::Channel kCommand{"velmorante_lib::mcp::mcp_command"};
inline constexpr log::Channel kProtocol{"velmorante_lib::mcp::protocol"};

}  // namespace brevo::mcp::logs
