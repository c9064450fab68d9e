/*
 * Opens the settings store at start-up and places its manager in a shared state object; if opening
 * fails, no state is made and the error goes to the caller.
 */
#include "settings/settings_module.h"

namespace brevo::settings {

std::expected<std::shared_ptr<SettingsModuleState>, SettingsError> init_settings_module(
    std::filesystem::path data_dir, bool resource_models_present, const SettingsDefaults& defaults) {
  auto manager = SettingsManager::open(std::move(data_dir), resource_models_present, defaults);
  if (!manager) return std::unexpected(manager.error());
  auto state = std::make_shared<SettingsModuleState>();
  // Ownership moves from the unique pointer to a shared one, so holders of a copy keep the manager
  // alive.
  state->manager = std::shared_ptr<SettingsManager>(std::move(*manager));
  return state;
}

AppSettings read_settings_snapshot(const SettingsModuleState& state) { return state.manager->read_settings_snapshot(); }

}  // namespace brevo::settings
