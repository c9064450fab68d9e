/*
 * Registers the MCP commands. Only get_mcp_settings does real work, turning the current settings
 * into JSON; the other two check their reads and answer module_not_built.
 */
#include "app/commands/pending.h"
#include "app/log_channels.h"
#include "base/log/log.h"
#include "settings/settings_format.h"
#include "settings/settings_module.h"

namespace brevo {

void register_mcp_commands(CommandTable& table) {
  using enum RunMode;
  table.add("get_mcp_settings", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<settings::SettingsModuleState>("state"));
    log::info(app_log::kMcpCommand, "[mcp][command] get_mcp_settings");
    // The lambda returns by value, so the mcp part is copied out and the JSON is built from that
    // copy, not from the manager's live settings.
    auto mcp = state->manager->read([](const settings::AppSettings& s) { return s.mcp; });
    return CommandOutcome(settings::mcp_settings_to_json(mcp));
  });
  add_pending(table, "set_mcp_enabled", Task,
              {pending_bool("enabled"), pending_state("state", "SettingsModuleState"),
               pending_state("mcpManager", "McpManager")});
  add_pending(table, "get_mcp_server_info", Task, {pending_state("mcpManager", "McpManager")});
}

}  // namespace brevo
