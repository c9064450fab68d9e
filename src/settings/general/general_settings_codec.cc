/*
 * Converts the general section between JSON and GeneralSettings. Reading first collects the known
 * keys into optionals and builds the struct after the object has ended, so key order does not
 * matter and an absent key can be told from one that holds the default. Writing emits the same
 * seven keys.
 */
#include "settings/general/general_settings_codec.h"

#include <optional>
#include <string>

#include "base/json/record_reading.h"
#include "base/text/path_text.h"

namespace brevo::settings {

GeneralSettings read_general_settings(JsonCursor& c, const SettingsDefaults& defaults) {
  std::optional<bool> diarization, auto_start;
  std::optional<TranscribeLanguage> language;
  std::optional<std::string> ui_locale;
  std::optional<UiTheme> theme;
  std::optional<RecordingSource> source;
  std::optional<std::filesystem::path> recording_dir;
  // A key outside this list has its value skipped, so a section with additional keys still reads,
  // but general_settings_to_json does not write them back.
  c.read_object("struct GeneralSettings", [&](const std::string& key) {
    if (key == "speaker_diarization_enabled")
      read_once(c, diarization, key, [&] { return c.read_bool(); });
    else if (key == "transcription_language")
      read_once(c, language, key, [&] { return read_transcribe_language(c); });
    else if (key == "auto_start_enabled")
      read_once(c, auto_start, key, [&] { return c.read_bool(); });
    else if (key == "ui_locale")
      read_once(c, ui_locale, key, [&] { return c.read_string(); });
    else if (key == "ui_theme")
      read_once(c, theme, key, [&] { return read_ui_theme(c); });
    else if (key == "recording_source")
      read_once(c, source, key, [&] { return read_recording_source(c); });
    else if (key == "recording_dir")
      read_once(c, recording_dir, key, [&] { return c.read_path(); });
    else
      c.skip_value();
  });
  GeneralSettings general;
  general.speaker_diarization_enabled = diarization.value_or(false);
  general.transcription_language = language.value_or(TranscribeLanguage::Auto);
  // The one key without a fallback: an empty object does not yield settings.
  general.auto_start_enabled = take_required(c, auto_start, "auto_start_enabled");
  general.ui_locale = ui_locale.value_or(std::string(kDefaultUiLocale));
  general.ui_theme = theme.value_or(UiTheme::System);
  general.recording_source = source.value_or(RecordingSource{});
  // The conditional works out the default folder only when the key is absent, where value_or would
  // do so on every read.
  general.recording_dir = recording_dir ? std::move(*recording_dir) : default_recording_dir(defaults);
  return general;
}

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// file.
nlohmann::ordered_json general_settings_to_json(const GeneralSettings& general) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["speaker_diarization_enabled"] = general.speaker_diarization_enabled;
  out["transcription_language"] = std::string(to_text(general.transcription_language));
  out["auto_start_enabled"] = general.auto_start_enabled;
  out["ui_locale"] = general.ui_locale;
  out["ui_theme"] = std::string(to_text(general.ui_theme));
  out["recording_source"] = recording_source_to_json(general.recording_source);
  out["recording_dir"] = text::path_to_utf8_lossy(general.recording_dir);
  return out;
}

}  // namespace brevo::settings
