#pragma once

#include <nlohmann/json.hpp>

#include "base/json/json_cursor.h"

namespace brevo::settings {

// The "software_update" section of the settings file.
struct SoftwareUpdateSettings {
  bool check_on_startup_enabled = true;
  friend bool operator==(const SoftwareUpdateSettings&, const SoftwareUpdateSettings&) = default;
};

// The section as the file holds it; an absent flag is on. Fails by throwing JsonFault.
SoftwareUpdateSettings read_software_update_settings(JsonCursor& cursor);
nlohmann::ordered_json software_update_settings_to_json(const SoftwareUpdateSettings& settings);

}  // namespace brevo::settings
