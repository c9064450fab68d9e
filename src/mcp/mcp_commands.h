#pragma once

#include <expected>

#include "base/core/app_handle.h"
#include "base/error/app_error.h"
#include "mcp/mcp_manager.h"
#include "settings/settings_manager.h"

namespace brevo::mcp {

// The start at launch: starts the server when the settings enable it; a failure is only logged.
void start_mcp_server_if_enabled(const settings::SettingsManager& settings, McpManager& manager);

McpServerInfo get_mcp_server_info(McpManager& manager);
settings::McpSettings get_mcp_settings(const settings::SettingsManager& settings);

// Switches the server first, then saves the setting. When the setting cannot be saved the
// server goes back to how it was before the call (a server that was running keeps running), and
// the settings error is returned. Only a saved change reports the mcp_toggle event.
std::expected<settings::McpSettings, AppError> set_mcp_enabled(AppHandle& app, settings::SettingsManager& settings,
                                                               McpManager& manager, bool enabled);

}  // namespace brevo::mcp
