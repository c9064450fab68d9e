#pragma once

#include <nlohmann/json.hpp>

#include "base/json/json_cursor.h"
#include "settings/general/general_settings.h"
#include "settings/settings_defaults.h"

namespace brevo::settings {

// The section as the file holds it. Absent optional keys take their defaults; an absent
// recording_dir takes the default folder of `defaults`. Fails by throwing JsonFault.
GeneralSettings read_general_settings(JsonCursor& cursor, const SettingsDefaults& defaults);

// The section in file key order (the folder as text, U+FFFD for what is not valid UTF-8).
nlohmann::ordered_json general_settings_to_json(const GeneralSettings& general);

}  // namespace brevo::settings
