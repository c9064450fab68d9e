/*
 * Puts the MCP functions into the command table and turns their results into JSON. Each handler
 * fetches the state it needs from its arguments when it is called, so registration captures no
 * manager or settings object.
 */
#include "mcp/mcp_rows.h"

#include "base/core/command_rows.h"
#include "mcp/mcp_commands.h"
#include "settings/settings_format.h"
#include "settings/settings_module.h"

namespace brevo::mcp {

namespace {

// Both keys are present in every reply, in this order: a stopped server gives
// {"running":false,"url":null}.
nlohmann::ordered_json info_json(const McpServerInfo& info) {
  nlohmann::ordered_json out;
  out["running"] = info.running;
  out["url"] = info.url ? nlohmann::ordered_json(*info.url) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace

void register_mcp_commands(CommandTable& table) {
  using enum RunMode;

  table.add(
      "get_mcp_server_info", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(manager, args.state<McpManager>("mcpManager"));
        return CommandOutcome(info_json(get_mcp_server_info(*manager)));
      },
      Effect::ReadsOnly);

  table.add(
      "get_mcp_settings", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<settings::SettingsModuleState>("state"));
        return CommandOutcome(settings::mcp_settings_to_json(get_mcp_settings(*state->manager)));
      },
      Effect::ReadsOnly);

  // Not marked ReadsOnly like the two above, because it starts or stops the server and saves a
  // setting.
  table.add("set_mcp_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(enabled, args.arg<bool>("enabled"));
    BREVO_READ(state, args.state<settings::SettingsModuleState>("state"));
    BREVO_READ(manager, args.state<McpManager>("mcpManager"));
    return reply(set_mcp_enabled(args.app(), *state->manager, *manager, enabled), settings::mcp_settings_to_json);
  });
}

}  // namespace brevo::mcp
