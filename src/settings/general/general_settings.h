/*
 * Holds the general section as a plain value that compares member by member.
 */
#pragma once

#include <filesystem>
#include <string>

#include "settings/general/recording_source.h"
#include "settings/general/transcribe_language.h"
#include "settings/general/ui_theme.h"

namespace brevo::settings {

// The "general" section of the settings file.
struct GeneralSettings {
  bool speaker_diarization_enabled = false;
  TranscribeLanguage transcription_language = TranscribeLanguage::Auto;
  bool auto_start_enabled = false;
  std::string ui_locale = "system";
  UiTheme ui_theme = UiTheme::System;
  RecordingSource recording_source;
  // Empty in a default-constructed value; read_general_settings supplies the default folder when
  // the key is absent.
  std::filesystem::path recording_dir;
  friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};

}  // namespace brevo::settings
