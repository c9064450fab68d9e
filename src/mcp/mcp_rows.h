#pragma once

#include "base/core/command_table.h"

namespace brevo::mcp {

// get_mcp_server_info, get_mcp_settings and set_mcp_enabled.
void register_mcp_commands(CommandTable& table);

}  // namespace brevo::mcp
