#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/core/command_args.h"
#include "base/json/json_cursor.h"

namespace brevo::settings {

// The recognition language: "auto" and 30 language codes, in this order.
// clang-format off
enum class TranscribeLanguage : std::uint8_t {
  Auto, Zh, En, Yue, Ja, Ko, Ar, De, Fr, Es, Pt, Id, It, Ru, Th, Vi,
  Tr, Hi, Ms, Nl, Sv, Da, Fi, Pl, Cs, Fil, Fa, El, Ro, Hu, Mk
};
inline constexpr std::array<std::string_view, 31> kTranscribeLanguageCodes = {
    "auto", "zh", "en", "yue", "ja", "ko", "ar", "de", "fr", "es", "pt", "id", "it", "ru", "th", "vi",
    "tr", "hi", "ms", "nl", "sv", "da", "fi", "pl", "cs", "fil", "fa", "el", "ro", "hu", "mk"};
// clang-format on

std::string_view to_text(TranscribeLanguage language);
// The code with its first letter in upper case: Auto, Zh, Yue, Fil, ...
std::string log_name(TranscribeLanguage language);
std::optional<TranscribeLanguage> transcribe_language_from_text(std::string_view text);
// The file's form: exactly one of the codes.
TranscribeLanguage read_transcribe_language(JsonCursor& cursor);
// A command argument: the code, or the one-member map {"zh": null}; the failure has no position.
std::expected<TranscribeLanguage, std::string> decode_transcribe_language(const nlohmann::json& value);

}  // namespace brevo::settings

namespace brevo {

template <>
struct ArgReader<settings::TranscribeLanguage> {
  static std::expected<settings::TranscribeLanguage, std::string> read(const nlohmann::json& value) {
    return settings::decode_transcribe_language(value);
  }
};

}  // namespace brevo
