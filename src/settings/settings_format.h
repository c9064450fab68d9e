#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/settings_defaults.h"
#include "settings/settings_types.h"

namespace brevo::settings {

// Reads the bytes of "settings.json" strictly. Absent optional keys take their defaults; the
// failure is the reader's one-line detail, position included.
std::expected<AppSettings, std::string> read_app_settings(std::string_view bytes, const SettingsDefaults& defaults);

// The text of "settings.json": indented by two spaces per level, every key in file order, no
// line break after the final brace. Fails only for a path that is not valid UTF-8, with
// "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> write_app_settings(const AppSettings& settings);

// The MCP section as commands answer it, keys in file order. (The sections' own values have
// their codecs beside them: general/, software_update/, ai/.)
nlohmann::ordered_json mcp_settings_to_json(const McpSettings& settings);

}  // namespace brevo::settings
