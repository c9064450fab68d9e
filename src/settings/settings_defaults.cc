/*
 * Builds the settings used when no stored ones exist yet. The environment supplies the documents
 * folder and the model recommender as a defaults object, and the first settings are then filled
 * from it, so a caller can pass other defaults without touching the environment.
 */
#include "settings/settings_defaults.h"
#include "settings/log_channels.h"

#include <cstdlib>

#include "base/core/app_paths.h"
#include "base/id/uuid.h"
#include "base/log/log.h"
#include "settings/ai/provider_presets.h"

namespace brevo::settings {

namespace fs = std::filesystem;

SettingsDefaults SettingsDefaults::from_environment() {
  SettingsDefaults defaults;
  // Without a documents folder the field stays as it was, and default_recording_dir() falls back
  // to HOME.
  if (auto documents = xdg_documents_dir()) defaults.documents_dir = *documents;
  defaults.recommend_default_model = recommend_default_model_without_probe;
  return defaults;
}

fs::path default_recording_dir(const SettingsDefaults& defaults) {
  if (!defaults.documents_dir.empty()) return defaults.documents_dir / "Brevoscribe" / "Recordings";
  const char* home = std::getenv("HOME");
  // An unset and an empty HOME are treated alike, giving a path relative to the working directory.
  // With HOME=/home/u the result is /home/u/Documents/Brevoscribe/Recordings.
  fs::path base = (home != nullptr && *home != '\0') ? fs::path(home) : fs::path(".");
  return base / "Documents" / "Brevoscribe" / "Recordings";
}

AnalyticsSettings default_analytics_settings() {
  // Each call makes a new id, so the result must be stored for the id to stay the same.
  return AnalyticsSettings{.enabled = true, .install_id = id::uuid_v4()};
}

std::string recommend_default_model_without_probe(bool resource_models_present) {
  std::string model = "sensevoice-small";
  // The flag changes only the log line; the model is the same either way.
  if (resource_models_present) {
    log::info(logs::kModelService, "[model][service] initial_model_selected model={}", model);
  } else {
    log::info(logs::kModelService, "[model][service] initial_model_selected model={} gpu_memory_bytes=0", model);
  }
  return model;
}

AppSettings first_file_settings(const fs::path& data_dir, bool resource_models_present,
                                const SettingsDefaults& defaults) {
  AppSettings settings;
  settings.schema_version = kCurrentSchemaVersion;
  settings.general.recording_dir = default_recording_dir(defaults);
  settings.general.ui_locale = std::string(kDefaultUiLocale);
  settings.model.model_root = data_dir / "models";
  // An empty recommender would throw when called, so the built-in one takes its place.
  auto recommend = defaults.recommend_default_model ? defaults.recommend_default_model
                                                    : DefaultModelRecommender(recommend_default_model_without_probe);
  settings.model.default_asr_model_id = recommend(resource_models_present);
  settings.mcp.enabled = false;
  settings.software_update.check_on_startup_enabled = true;
  settings.ai = default_ai_settings();
  settings.analytics = default_analytics_settings();
  return settings;
}

}  // namespace brevo::settings
