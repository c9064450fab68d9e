/*
 * Registers the settings commands as pending rows: each checks its reads in the listed order and
 * then answers module_not_built, so no setting is returned or changed by them. Every row but the
 * tray menu one requires SettingsModuleState, and the state stands last, so argument errors are
 * reported first.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_settings_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "get_general_settings", Task, {pending_app("app"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_ui_theme", Task, {pending_state("state", "SettingsModuleState")});
  // The theme is read as raw JSON, with no check of its own in read_one that it is a string or an
  // object. By contrast, uiLocale below is read as a string.
  add_pending(table, "set_ui_theme", Task, {pending_any("uiTheme"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_ui_locale", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_ui_locale", Task, {pending_string("uiLocale"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_transcription_language", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_transcription_language", Task, {pending_any("language"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_recording_source", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_recording_source", Task, {pending_any("source"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_speaker_diarization_enabled", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_speaker_diarization_enabled", Task, {pending_bool("enabled"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_recording_dir", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_recording_dir", Task, {pending_string("dir"), pending_state("state", "SettingsModuleState")});
  // The app entry is never checked, so only `enabled` and then the state can make this row fail
  // early.
  add_pending(table, "set_auto_start_enabled", Task, {pending_bool("enabled"), pending_app("app"), pending_state("state", "SettingsModuleState")});
  add_pending(table, "get_software_update_settings", Task, {pending_state("state", "SettingsModuleState")});
  add_pending(table, "set_update_check_on_startup_enabled", Task, {pending_bool("enabled"), pending_state("state", "SettingsModuleState")});
  // Depends on TrayMenuItems instead of the settings state.
  add_pending(table, "set_tray_menu_labels", Inline, {pending_string("mainWindow"), pending_string("quit"), pending_state("state", "TrayMenuItems")});
}

}  // namespace brevo
