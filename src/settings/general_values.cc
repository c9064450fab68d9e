/*
 * Maps the general settings' enumerations to their stored texts, and themes and languages back
 * again. The tables are indexed by the enumerator's number, so their order must match the enums; a
 * value outside the enum would read past the table.
 */
#include "settings/general_values.h"

#include <cctype>

namespace brevo::settings {

std::string_view to_text(UiTheme theme) { return kUiThemeTexts[static_cast<std::size_t>(theme)]; }

std::string_view log_name(UiTheme theme) {
  static constexpr std::array<std::string_view, 3> names = {"System", "Light", "Dark"};
  return names[static_cast<std::size_t>(theme)];
}

std::optional<UiTheme> ui_theme_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kUiThemeTexts.size(); ++i) {
    if (kUiThemeTexts[i] == text) return static_cast<UiTheme>(i);
  }
  // Unknown text gives none rather than a default, which leaves the fallback to the caller.
  return std::nullopt;
}

std::string_view to_text(TranscribeLanguage language) {
  return kTranscribeLanguageCodes[static_cast<std::size_t>(language)];
}

std::string log_name(TranscribeLanguage language) {
  std::string name(to_text(language));
  // Only the first letter changes: "yue" becomes "Yue". The cast keeps std::toupper's argument in
  // its defined range.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::optional<TranscribeLanguage> transcribe_language_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kTranscribeLanguageCodes.size(); ++i) {
    if (kTranscribeLanguageCodes[i] == text) return static_cast<TranscribeLanguage>(i);
  }
  return std::nullopt;
}

std::string_view to_text(RecordingSource::Kind kind) {
  return kRecordingSourceKinds[static_cast<std::size_t>(kind)];
}

}  // namespace brevo::settings
