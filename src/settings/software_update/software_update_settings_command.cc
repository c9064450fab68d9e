#include "settings/software_update/software_update_settings_command.h"

#include "base/log/log.h"
#include "settings/log_channels.h"

namespace brevo::settings::software_update {

settings::SoftwareUpdateSettings get_software_update_settings(const settings::SettingsManager& manager) {
  log::info(logs::kSoftwareUpdateCommand, "[settings][command] get_software_update_settings");
  bool enabled = manager.read([](const settings::AppSettings& s) { return s.software_update.check_on_startup_enabled; });
  return settings::SoftwareUpdateSettings{enabled};
}

std::expected<settings::SoftwareUpdateSettings, settings::SettingsError> set_update_check_on_startup_enabled(
    settings::SettingsManager& manager, bool enabled) {
  log::info(logs::kSoftwareUpdateCommand, "[settings][command] set_update_check_on_startup_enabled enabled={}", enabled);
  auto saved = manager.update_settings(
      [enabled](settings::AppSettings& s) { s.software_update.check_on_startup_enabled = enabled; });
  if (!saved) return std::unexpected(saved.error());
  return saved->software_update;
}

}  // namespace brevo::settings::software_update
