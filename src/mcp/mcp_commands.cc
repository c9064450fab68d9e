/*
 * Connects the MCP settings to the running server: one function starts it from the saved flag, two
 * report state, and set_mcp_enabled changes server and setting together. It changes the server
 * first and saves second, so a failed start leaves the setting untouched.
 */
#include "mcp/mcp_commands.h"

#include "base/analytics/analytics_event.h"
#include "base/log/log.h"
#include "mcp/log_channels.h"

namespace brevo::mcp {

void start_mcp_server_if_enabled(const settings::SettingsManager& settings, McpManager& manager) {
  bool enabled = settings.read([](const settings::AppSettings& s) { return s.mcp.enabled; });
  if (!enabled) return;
  // Its warning is already written; the application runs on without the server.
  (void)manager.start();
}

McpServerInfo get_mcp_server_info(McpManager& manager) {
  log::info(logs::kCommand, "[mcp][command] get_mcp_server_info");
  return manager.info();
}

settings::McpSettings get_mcp_settings(const settings::SettingsManager& settings) {
  log::info(logs::kCommand, "[mcp][command] get_mcp_settings");
  return settings.read([](const settings::AppSettings& s) { return s.mcp; });
}

std::expected<settings::McpSettings, AppError> set_mcp_enabled(AppHandle& app, settings::SettingsManager& settings,
                                                               McpManager& manager, bool enabled) {
  log::info(logs::kCommand, "[mcp][command] set_mcp_enabled enabled={}", enabled);
  // Must be read before start or stop, since the undo below depends on it. If the server was
  // already running, enabling it again and failing to save leaves it running.
  bool was_running = manager.running();
  if (enabled) {
    if (auto started = manager.start(); !started) return std::unexpected(AppError(started.error()));
  } else {
    manager.stop();
  }
  auto saved = settings.update_settings([&](settings::AppSettings& s) { s.mcp.enabled = enabled; });
  if (!saved) {
    // Back to the state before the call, not to the opposite of the request.
    if (was_running && !manager.running()) {
      (void)manager.start();
    } else if (!was_running && manager.running()) {
      manager.stop();
    }
    // The caller gets the save error; the outcome of a restart during the undo is dropped.
    return std::unexpected(AppError(saved.error()));
  }
  analytics::track_analytics_event(app, analytics::McpToggle{enabled});
  return saved->mcp;
}

}  // namespace brevo::mcp
