#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "settings/settings_defaults.h"
#include "settings/settings_error.h"
#include "settings/settings_manager.h"

namespace brevo::settings {

// The settings store's managed state: commands and modules reach the one SettingsManager here.
struct SettingsModuleState {
  static constexpr std::string_view kStateName = "SettingsModuleState";
  std::shared_ptr<SettingsManager> manager;
};

// Opens the settings of the application data folder (creating a first file when none exists).
// A failure must stop start-up ("failed to initialize settings manager"); the file is untouched.
std::expected<std::shared_ptr<SettingsModuleState>, SettingsError> init_settings_module(
    std::filesystem::path data_dir, bool resource_models_present,
    const SettingsDefaults& defaults = SettingsDefaults::from_environment());

// A complete copy of the current settings (used by set-up before it starts analytics).
AppSettings read_settings_snapshot(const SettingsModuleState& state);

}  // namespace brevo::settings
