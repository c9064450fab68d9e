/*
 * Turns a recognition language into its code and back, using the enumerator's number as the index
 * into the code table, so both lists must keep the same order.
 */
#include "settings/general/transcribe_language.h"

#include <cctype>

#include "settings/general/unit_enum_arg.h"

namespace brevo::settings {

std::string_view to_text(TranscribeLanguage language) {
  return kTranscribeLanguageCodes[static_cast<std::size_t>(language)];
}

std::string log_name(TranscribeLanguage language) {
  std::string name(to_text(language));
  // std::toupper is undefined for negative char values, hence the cast; no code in the table is
  // empty, so name[0] exists.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::optional<TranscribeLanguage> transcribe_language_from_text(std::string_view text) {
  // The match is exact, case included: "zh" gives Zh, "ZH" gives none.
  for (std::size_t i = 0; i < kTranscribeLanguageCodes.size(); ++i) {
    if (kTranscribeLanguageCodes[i] == text) return static_cast<TranscribeLanguage>(i);
  }
  return std::nullopt;
}

TranscribeLanguage read_transcribe_language(JsonCursor& cursor) {
  return static_cast<TranscribeLanguage>(cursor.read_enum(kTranscribeLanguageCodes));
}

std::expected<TranscribeLanguage, std::string> decode_transcribe_language(const nlohmann::json& value) {
  return decode_unit_enum<TranscribeLanguage>(value, kTranscribeLanguageCodes);
}

}  // namespace brevo::settings
