/*
 * Converts the software update section between JSON and its struct, for the settings file as well
 * as for command answers.
 */
#include "settings/software_update/software_update_settings.h"

#include <optional>
#include <string>

#include "base/json/record_reading.h"

namespace brevo::settings {

SoftwareUpdateSettings read_software_update_settings(JsonCursor& c) {
  // The optional tells an absent flag from a false one: {} gives true, while an explicit false
  // stays false.
  std::optional<bool> check;
  c.read_object("struct SoftwareUpdateSettings", [&](const std::string& key) {
    if (key == "check_on_startup_enabled")
      read_once(c, check, key, [&] { return c.read_bool(); });
    else
      c.skip_value();
  });
  return SoftwareUpdateSettings{check.value_or(true)};
}

nlohmann::ordered_json software_update_settings_to_json(const SoftwareUpdateSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["check_on_startup_enabled"] = settings.check_on_startup_enabled;
  return out;
}

}  // namespace brevo::settings
