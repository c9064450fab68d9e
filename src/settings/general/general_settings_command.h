#pragma once

#include <expected>
#include <string>

#include "base/core/app_handle.h"
#include "base/error/app_error.h"
#include "settings/settings_error.h"
#include "settings/settings_manager.h"

namespace brevo::settings::general {

// The longest interface language the commands store. A language tag with every subtag the
// front end could send ("zh-Hant-TW", even "de-DE-u-co-phonebk") is far shorter; the settings file
// is rewritten whole on every change, so a text of megabytes would cost every later save.
inline constexpr std::size_t kMaxUiLocaleBytes = 64;

// The general section, with auto_start_enabled brought into line with the system's start-at-
// login state first. Fails with AutostartError (413001) or SettingsError (412002).
std::expected<GeneralSettings, AppError> get_general_settings(AppHandle& app, SettingsManager& manager);

std::string get_ui_locale(const SettingsManager& manager);
std::expected<std::string, SettingsError> set_ui_locale(SettingsManager& manager, std::string ui_locale);

UiTheme get_ui_theme(const SettingsManager& manager);
std::expected<UiTheme, SettingsError> set_ui_theme(SettingsManager& manager, UiTheme theme);

bool get_speaker_diarization_enabled(const SettingsManager& manager);
std::expected<bool, SettingsError> set_speaker_diarization_enabled(SettingsManager& manager, bool enabled);

RecordingSource get_recording_source(const SettingsManager& manager);
std::expected<RecordingSource, SettingsError> set_recording_source(SettingsManager& manager, RecordingSource source);

// The folder as text (U+FFFD in place of anything that is not valid UTF-8).
std::string get_recording_dir(const SettingsManager& manager);
// Stored as given: not checked, not created.
std::expected<std::string, SettingsError> set_recording_dir(SettingsManager& manager, std::string dir);

TranscribeLanguage get_transcription_language(const SettingsManager& manager);
std::expected<TranscribeLanguage, SettingsError> set_transcription_language(SettingsManager& manager,
                                                                            TranscribeLanguage language);

// Registers or unregisters start at login, reads the state back and stores what was read.
std::expected<GeneralSettings, AppError> set_auto_start_enabled(bool enabled, AppHandle& app, SettingsManager& manager);

}  // namespace brevo::settings::general
