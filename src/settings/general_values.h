#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevo::settings {

// The interface theme.
enum class UiTheme : std::uint8_t { System, Light, Dark };
inline constexpr std::array<std::string_view, 3> kUiThemeTexts = {"system", "light", "dark"};
std::string_view to_text(UiTheme theme);
// The name used in log lines: System, Light, Dark.
std::string_view log_name(UiTheme theme);
std::optional<UiTheme> ui_theme_from_text(std::string_view text);

// The recognition language: "auto" and 30 language codes, in this order.
enum class TranscribeLanguage : std::uint8_t {
  Auto, Zh, En, Yue, Ja, Ko, Ar, De, Fr, Es, Pt, Id, It, Ru, Th, Vi,
  Tr, Hi, Ms, Nl, Sv, Da, Fi, Pl, Cs, Fil, Fa, El, Ro, Hu, Mk
};
inline constexpr std::array<std::string_view, 31> kTranscribeLanguageCodes = {
    "auto", "zh", "en", "yue", "ja", "ko", "ar", "de", "fr", "es", "pt", "id", "it", "ru", "th", "vi",
    "tr", "hi", "ms", "nl", "sv", "da", "fi", "pl", "cs", "fil", "fa", "el", "ro", "hu", "mk"};
std::string_view to_text(TranscribeLanguage language);
// The code with its first letter in upper case: Auto, Zh, Yue, Fil, ...
std::string log_name(TranscribeLanguage language);
std::optional<TranscribeLanguage> transcribe_language_from_text(std::string_view text);

// Where a recording takes its sound from.
struct RecordingSource {
  enum class Kind : std::uint8_t { Microphone, SystemAudio, MicrophoneAndSystemAudio };
  Kind kind = Kind::Microphone;
  // Only for the microphone: the input device name, or none for the default input.
  std::optional<std::string> device;

  bool includes_system_audio() const { return kind != Kind::Microphone; }
  friend bool operator==(const RecordingSource&, const RecordingSource&) = default;
};
inline constexpr std::array<std::string_view, 3> kRecordingSourceKinds = {"microphone", "systemAudio",
                                                                          "microphoneAndSystemAudio"};
std::string_view to_text(RecordingSource::Kind kind);

}  // namespace brevo::settings
