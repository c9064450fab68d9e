/*
 * Carries out the software update commands on the SettingsManager: the getter copies the flag out
 * under the shared lock, the setter changes it through update_settings, and both log the call
 * first.
 */
#include "settings/software_update/software_update_settings_command.h"

#include "base/log/log.h"
#include "settings/log_channels.h"

namespace brevo::settings::software_update {

SoftwareUpdateSettings get_software_update_settings(const SettingsManager& manager) {
  log::info(logs::kSoftwareUpdateCommand, "[settings][command] get_software_update_settings");
  bool enabled = manager.read([](const AppSettings& s) { return s.software_update.check_on_startup_enabled; });
  return SoftwareUpdateSettings{enabled};
}

std::expected<SoftwareUpdateSettings, SettingsError> set_update_check_on_startup_enabled(SettingsManager& manager,
                                                                                         bool enabled) {
  log::info(logs::kSoftwareUpdateCommand, "[settings][command] set_update_check_on_startup_enabled enabled={}",
            enabled);
  auto saved =
      manager.update_settings([enabled](AppSettings& s) { s.software_update.check_on_startup_enabled = enabled; });
  if (!saved) return std::unexpected(saved.error());
  // Taken from the settings that update_settings returned, not read again, so a later change by
  // another caller cannot show up in this answer.
  return saved->software_update;
}

}  // namespace brevo::settings::software_update
