/*
 * Tests texts for a letter or digit, one decoded character at a time, and removes the segments
 * whose final text, not raw_text, fails the test.
 */
#include "transcribe_core/recognition/meaningful_segments.h"

#include "base/text/utf8.h"
#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

bool has_meaningful_text(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = brevo::text::decode_utf8(utf8, i);
    if (text::is_alphanumeric(c.value)) return true;
    // Steps over the whole character, so multi-byte ones are decoded from their first byte.
    i += c.length;
  }
  return false;
}

void retain_meaningful_segments(std::vector<RecognizedSegment>& segments) {
  std::erase_if(segments, [](const RecognizedSegment& s) { return !has_meaningful_text(s.text); });
}

}  // namespace brevo::transcribe
