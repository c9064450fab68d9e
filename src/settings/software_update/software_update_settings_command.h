#pragma once

#include <expected>

#include "settings/settings_error.h"
#include "settings/settings_manager.h"

namespace brevo::settings::software_update {

// Whether the front end checks for an update when it starts.
SoftwareUpdateSettings get_software_update_settings(const SettingsManager& manager);
// Saves the flag (the file is rewritten even when the value is unchanged).
std::expected<SoftwareUpdateSettings, SettingsError> set_update_check_on_startup_enabled(SettingsManager& manager,
                                                                                         bool enabled);

}  // namespace brevo::settings::software_update
