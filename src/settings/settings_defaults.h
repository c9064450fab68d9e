#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "settings/settings_types.h"

namespace brevo::settings {

// Chooses the default recognition model of a first settings file, given whether the
// application folder ships a "models" folder.
using DefaultModelRecommender = std::function<std::string(bool resource_models_present)>;

// What the computed defaults depend on outside the settings file.
struct SettingsDefaults {
  // The user's Documents folder; empty when unknown (the home-folder fallback applies).
  std::filesystem::path documents_dir;
  DefaultModelRecommender recommend_default_model;

  // Documents from the XDG user folders; the recommender that needs no hardware probe.
  static SettingsDefaults from_environment();
};

inline constexpr std::string_view kDefaultUiLocale = "system";

// <Documents>/Brevoscribe/Recordings; without a Documents folder $HOME/Documents/..., and
// without HOME the relative ./Documents/... . Only named, never created.
std::filesystem::path default_recording_dir(const SettingsDefaults& defaults);

// Analytics on, with a new random installation identifier.
AnalyticsSettings default_analytics_settings();

// The recommendation that needs no hardware probe: "sensevoice-small" (the models shipped
// beside the program, or no GPU known to this layer).
std::string recommend_default_model_without_probe(bool resource_models_present);

// The values of a first settings file for the application data folder `data_dir`.
AppSettings first_file_settings(const std::filesystem::path& data_dir, bool resource_models_present,
                                const SettingsDefaults& defaults);

}  // namespace brevo::settings
