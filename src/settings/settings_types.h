#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/ai/ai_settings.h"
#include "settings/general_values.h"

namespace brevo::settings {

inline constexpr std::uint32_t kCurrentSchemaVersion = 6;

struct GeneralSettings {
  bool speaker_diarization_enabled = false;
  TranscribeLanguage transcription_language = TranscribeLanguage::Auto;
  bool auto_start_enabled = false;
  std::string ui_locale = "system";
  UiTheme ui_theme = UiTheme::System;
  RecordingSource recording_source;
  std::filesystem::path recording_dir;
  friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};

struct ModelSettings {
  std::filesystem::path model_root;
  std::string default_asr_model_id;
  friend bool operator==(const ModelSettings&, const ModelSettings&) = default;
};

struct McpSettings {
  bool enabled = false;
  friend bool operator==(const McpSettings&, const McpSettings&) = default;
};

struct SoftwareUpdateSettings {
  bool check_on_startup_enabled = true;
  friend bool operator==(const SoftwareUpdateSettings&, const SoftwareUpdateSettings&) = default;
};

struct AnalyticsSettings {
  bool enabled = true;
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
