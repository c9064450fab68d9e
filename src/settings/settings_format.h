#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json/json_cursor.h"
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

// A recording source read at the cursor (used inside the file reader).
RecordingSource read_recording_source(JsonCursor& cursor);

// The JSON forms shared by the file and the commands, keys in file order.
nlohmann::ordered_json recording_source_to_json(const RecordingSource& source);
nlohmann::ordered_json general_settings_to_json(const GeneralSettings& general);
nlohmann::ordered_json software_update_settings_to_json(const SoftwareUpdateSettings& settings);
nlohmann::ordered_json mcp_settings_to_json(const McpSettings& settings);

}  // namespace brevo::settings
