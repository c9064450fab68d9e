/*
 * Holds the settings as plain values, one struct per section gathered in AppSettings, which can be
 * copied and compared as a whole.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/ai/ai_settings.h"
#include "settings/general/general_settings.h"
#include "settings/software_update/software_update_settings.h"

namespace brevo::settings {

// SettingsManager::open raises a lower number found in a file to this one and saves the file; a
// higher one is kept.
inline constexpr std::uint32_t kCurrentSchemaVersion = 6;

struct ModelSettings {
  std::filesystem::path model_root;
  std::string default_asr_model_id;
  friend bool operator==(const ModelSettings&, const ModelSettings&) = default;
};

struct McpSettings {
  bool enabled = false;
  friend bool operator==(const McpSettings&, const McpSettings&) = default;
};

struct AnalyticsSettings {
  bool enabled = true;
  // Empty in a plain default value; default_analytics_settings supplies the random identifier.
  std::string install_id;
  friend bool operator==(const AnalyticsSettings&, const AnalyticsSettings&) = default;
};

// The whole of "settings.json".
struct AppSettings {
  std::uint32_t schema_version = kCurrentSchemaVersion;
  GeneralSettings general;
  ModelSettings model;
  McpSettings mcp;
  SoftwareUpdateSettings software_update;
  AiSettings ai;
  AnalyticsSettings analytics;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace brevo::settings
