/*
 * Carries out the reads and changes of the general section through the SettingsManager. The simple
 * getters pick one field of the current section, and the simple setters go through store, which
 * answers with the saved value instead of the argument. Start at login works differently: the
 * system's state decides, and the settings hold a copy that get_general_settings and
 * set_auto_start_enabled refresh from XdgAutostart.
 */
#include "settings/general/general_settings_command.h"

#include "base/log/log.h"
#include "base/text/path_text.h"
#include "settings/general/autostart_error.h"
#include "settings/general/xdg_autostart.h"
#include "settings/log_channels.h"

namespace brevo::settings::general {

namespace {

// Saves one change and hands back the part of the saved settings the command answers with.
template <class Pick>
auto store(SettingsManager& manager, const std::function<void(AppSettings&)>& change, Pick pick)
    -> std::expected<decltype(pick(std::declval<const AppSettings&>())), SettingsError> {
  // The setters pass lambdas that capture their parameters by reference, so the change has to run
  // before update_settings returns and must not be kept for later.
  auto saved = manager.update_settings(change);
  if (!saved) return std::unexpected(saved.error());
  // The saved settings are a local here, so pick must return something that owns its data; the
  // lambdas below return by value. On a failed save pick is not called.
  return pick(*saved);
}

}  // namespace

std::expected<GeneralSettings, AppError> get_general_settings(AppHandle& app, SettingsManager& manager) {
  log::info(logs::kGeneralCommand, "[general_settings][command] get_general_settings");
  // The system is asked before the settings, and a failure ends the call, so the section is never
  // answered with a flag that could not be checked.
  auto system_state = XdgAutostart::for_app(app).is_enabled();
  if (!system_state) {
    log::warn(logs::kGeneralCommand, "[general_settings][command] autostart_read_failed error={}",
              system_state.error());
    return std::unexpected(AutostartError::read_failed(system_state.error()));
  }
  GeneralSettings general = manager.read_general_settings();
  // When both agree nothing is saved, which spares a save on an ordinary read. With true stored
  // and false from the system, the code goes on to store false and answers with the saved section.
  if (general.auto_start_enabled == *system_state) return general;
  bool state = *system_state;
  // Sets the flag alone on the settings passed in, instead of writing back the section read above,
  // so other fields are not overwritten with that earlier copy.
  auto saved = manager.update_settings([state](AppSettings& s) { s.general.auto_start_enabled = state; });
  if (!saved) return std::unexpected(saved.error());
  return saved->general;
}

std::string get_ui_locale(const SettingsManager& manager) {
  log::info(logs::kGeneralCommand, "[general_settings][command] get_ui_locale");
  return manager.read_general_settings().ui_locale;
}

// Checks neither length nor form: the command row passes kMaxUiLocaleBytes when it takes the
// argument.
std::expected<std::string, SettingsError> set_ui_locale(SettingsManager& manager, std::string ui_locale) {
  log::info(logs::kGeneralCommand, "[general_settings][command] set_ui_locale ui_locale={}", ui_locale);
  return store(
      manager, [&](AppSettings& s) { s.general.ui_locale = ui_locale; },
      [](const AppSettings& s) { return s.general.ui_locale; });
}

UiTheme get_ui_theme(const SettingsManager& manager) {
  log::info(logs::kGeneralCommand, "[general_settings][command] get_ui_theme");
  return manager.read_general_settings().ui_theme;
}

std::expected<UiTheme, SettingsError> set_ui_theme(SettingsManager& manager, UiTheme theme) {
  // Logged ahead of the save, so the line records the request and appears even if the save fails.
  log::info(logs::kGeneralCommand, "[general_settings][command] set_ui_theme ui_theme={}", log_name(theme));
  return store(
      manager, [&](AppSettings& s) { s.general.ui_theme = theme; },
      [](const AppSettings& s) { return s.general.ui_theme; });
}

bool get_speaker_diarization_enabled(const SettingsManager& manager) {
  return manager.read_general_settings().speaker_diarization_enabled;
}

std::expected<bool, SettingsError> set_speaker_diarization_enabled(SettingsManager& manager, bool enabled) {
  auto stored = store(
      manager, [&](AppSettings& s) { s.general.speaker_diarization_enabled = enabled; },
      [](const AppSettings& s) { return s.general.speaker_diarization_enabled; });
  // Logged after the save with the stored value, so the line stands for a change that went
  // through; a failure is returned without a line from here.
  if (stored) log::info(logs::kGeneralCommand, "[settings][command] speaker_diarization_updated enabled={}", *stored);
  return stored;
}

RecordingSource get_recording_source(const SettingsManager& manager) {
  return manager.read_general_settings().recording_source;
}

std::expected<RecordingSource, SettingsError> set_recording_source(SettingsManager& manager, RecordingSource source) {
  auto stored = store(
      manager, [&](AppSettings& s) { s.general.recording_source = source; },
      [](const AppSettings& s) { return s.general.recording_source; });
  if (stored) {
    // Records just whether system audio is included, not the whole source.
    log::info(logs::kGeneralCommand, "[settings][command] recording_source_updated system_audio={}",
              stored->includes_system_audio());
  }
  return stored;
}

std::string get_recording_dir(const SettingsManager& manager) {
  // Bytes that are not valid UTF-8 are replaced, so the answer is text for display and may not
  // name the stored folder exactly.
  return text::path_to_utf8_lossy(manager.read_general_settings().recording_dir);
}

std::expected<std::string, SettingsError> set_recording_dir(SettingsManager& manager, std::string dir) {
  // The text becomes a path without being looked up on disk, so a relative or missing folder is
  // accepted. The answer is made from the stored path.
  auto stored = store(
      manager, [&](AppSettings& s) { s.general.recording_dir = std::filesystem::path(dir); },
      [](const AppSettings& s) { return text::path_to_utf8_lossy(s.general.recording_dir); });
  if (stored) {
    // The info line leaves the folder out; the path itself appears only in the Debug line.
    log::info(logs::kGeneralCommand, "[settings][command] recording_dir_updated");
    log::write(log::Level::Debug, logs::kGeneralCommand, "[settings][command] recording_dir_updated dir=" + *stored);
  }
  return stored;
}

TranscribeLanguage get_transcription_language(const SettingsManager& manager) {
  return manager.read_general_settings().transcription_language;
}

std::expected<TranscribeLanguage, SettingsError> set_transcription_language(SettingsManager& manager,
                                                                            TranscribeLanguage language) {
  auto stored = store(
      manager, [&](AppSettings& s) { s.general.transcription_language = language; },
      [](const AppSettings& s) { return s.general.transcription_language; });
  if (stored) {
    log::info(logs::kGeneralCommand, "[settings][command] transcription_language_updated language={}",
              log_name(*stored));
  }
  return stored;
}

// Changes the system first and the settings after it. If the facility refuses, the function
// returns before update_settings, so no flag is stored for a change that did not happen.
std::expected<GeneralSettings, AppError> set_auto_start_enabled(bool enabled, AppHandle& app,
                                                                SettingsManager& manager) {
  log::info(logs::kGeneralCommand, "[general_settings][command] set_auto_start_enabled enabled={}", enabled);
  auto facility = XdgAutostart::for_app(app);
  if (enabled) {
    if (auto done = facility.enable(); !done) {
      log::warn(logs::kGeneralCommand, "[general_settings][command] autostart_enable_failed error={}", done.error());
      return std::unexpected(AutostartError::enable_failed(done.error()));
    }
  } else {
    if (auto done = facility.disable(); !done) {
      log::warn(logs::kGeneralCommand, "[general_settings][command] autostart_disable_failed error={}", done.error());
      return std::unexpected(AutostartError::disable_failed(done.error()));
    }
  }
  // Success of enable or disable is not taken as the new state. If enabled is true but the system
  // reports false, false is stored and returned, and the call still succeeds.
  auto state = facility.is_enabled();
  if (!state) {
    log::warn(logs::kGeneralCommand, "[general_settings][command] autostart_read_failed error={}", state.error());
    return std::unexpected(AutostartError::read_failed(state.error()));
  }
  bool read_back = *state;
  auto saved = manager.update_settings([read_back](AppSettings& s) { s.general.auto_start_enabled = read_back; });
  // The system's change is not undone when the save fails. If the stored flag then differs, the
  // next get_general_settings finds the mismatch and tries to store the system's state.
  if (!saved) return std::unexpected(saved.error());
  return saved->general;
}

}  // namespace brevo::settings::general
