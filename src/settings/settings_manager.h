#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "settings/settings_defaults.h"
#include "settings/settings_error.h"
#include "settings/settings_types.h"

namespace brevo::settings {

// Writes the whole settings document to `settings_path` through a new temporary file in the
// same folder, flushed to disk, then renamed over the old file: the path always holds either
// the old or the new document. Every failure is a WriteFailed.
std::expected<void, SettingsError> settings_manager_save(const std::filesystem::path& settings_path,
                                                         const AppSettings& settings);

// The only owner of "settings.json". The file is read once, at open; afterwards the value in
// memory is handed out as copies and every change is saved before memory changes.
class SettingsManager {
 public:
  // Makes the application data folder, then reads "settings.json" (raising an older schema and
  // the retired contextual model id, and saving only then) or writes a first file. A file that
  // exists but cannot be read or parsed fails with ReadFailed and is left exactly as it is.
  // Temporary files left in the folder by an interrupted save are removed first.
  static std::expected<std::unique_ptr<SettingsManager>, SettingsError> open(
      std::filesystem::path data_dir, bool resource_models_present,
      const SettingsDefaults& defaults = SettingsDefaults::from_environment());

  const std::filesystem::path& settings_path() const { return settings_path_; }

  GeneralSettings read_general_settings() const;
  ModelSettings read_model_settings() const;
  AiSettings read_ai_settings() const;
  AppSettings read_settings_snapshot() const;

  // A copy of one value under the shared lock (the lock is never kept past the copy).
  template <class F>
  auto read(F&& pick) const {
    std::shared_lock lock(lock_);
    return pick(static_cast<const AppSettings&>(settings_));
  }

  // Copies the settings under the write lock, applies `change` to the copy, saves it, and only
  // then replaces the value in memory. Returns the settings as saved.
  std::expected<AppSettings, SettingsError> update_settings(const std::function<void(AppSettings&)>& change);

  // Replaces the whole "ai" section through update_settings.
  std::expected<AiSettings, SettingsError> update_ai_settings(AiSettings ai);

 private:
  SettingsManager(std::filesystem::path settings_path, AppSettings settings)
      : settings_path_(std::move(settings_path)), settings_(std::move(settings)) {}

  const std::filesystem::path settings_path_;
  mutable std::shared_mutex lock_;
  AppSettings settings_;
};

}  // namespace brevo::settings
