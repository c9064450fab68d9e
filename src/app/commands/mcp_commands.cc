#include "app/commands/pending.h"

namespace brevo {

void register_mcp_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "get_mcp_settings", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_mcp_enabled", Task, {pending_bool("enabled"), pending_state("state", "SettingsModuleState"), pending_state("mcpManager", "McpManager")});
  add_pending(table, "get_mcp_server_info", Task, {pending_state("mcpManager", "McpManager")});
}

}  // namespace brevo
