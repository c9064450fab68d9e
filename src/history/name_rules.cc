/*
 * Checks the names a user gives to transcripts and speakers and returns them trimmed. Both
 * validators go through the same order: trim, refuse empty, refuse too long, then scan for refused
 * characters, so a name with several faults reports the first of these.
 */
#include "history/name_rules.h"

#include "base/text/utf8.h"

namespace brevo::history {

namespace {

using text::count_chars;
using text::decode_utf8;
using text::DecodedChar;
using text::is_control;
using text::trim_white_space;

// Decodes one character at a time and stops at the first refused one. The step is the decoded
// length in bytes, so multi-byte characters are tested whole.
template <class Refused>
bool any_char(std::string_view text, Refused refused) {
  for (std::size_t at = 0; at < text.size();) {
    DecodedChar c = decode_utf8(text, at);
    if (refused(c.value)) return true;
    at += c.length;
  }
  return false;
}

bool refused_in_file_name(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return is_control(c);
  }
}

}  // namespace

std::expected<std::string, HistoryError> validate_file_name(std::string name) {
  std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(HistoryError(HistoryError::Kind::FileNameEmpty));
  // The limit is in characters: 255 two-byte letters pass although they take 510 bytes.
  if (count_chars(trimmed) > kMaxFileNameChars)
    return std::unexpected(HistoryError(HistoryError::Kind::FileNameTooLong));
  if (any_char(trimmed, refused_in_file_name))
    return std::unexpected(HistoryError(HistoryError::Kind::FileNameInvalid));
  return std::string(trimmed);
}

std::expected<std::string, HistoryError> validate_speaker_name(std::string name) {
  std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(HistoryError(HistoryError::Kind::SpeakerNameEmpty));
  if (count_chars(trimmed) > kMaxSpeakerNameChars) {
    return std::unexpected(HistoryError(HistoryError::Kind::SpeakerNameTooLong));
  }
  // U+2028 and U+2029 separate lines and paragraphs but are not control characters, hence the
  // extra tests.
  if (any_char(trimmed, [](char32_t c) { return is_control(c) || c == 0x2028 || c == 0x2029; })) {
    return std::unexpected(HistoryError(HistoryError::Kind::SpeakerNameInvalid));
  }
  return std::string(trimmed);
}

}  // namespace brevo::history
