/*
 * Walks UTF-8 text one character at a time; trimming, counting, checking and repair all build on
 * the same decoding step. Bad input never stops a scan: a malformed byte decodes as U+FFFD with
 * length 1, so each loop still moves forward.
 */
#include "history/utf8_text.h"

namespace brevo::history {

// Needs `at` below text.size(), since the lead byte is read unchecked. Example: E2 82 AC starts
// with value 2, becomes 0x82, then 0x20AC, with length 3.
DecodedChar decode_utf8(std::string_view text, std::size_t at) {
  constexpr DecodedChar kMalformed{0xFFFD, 1};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kMalformed;
  }
  if (at + length > text.size()) return kMalformed;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return kMalformed;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 yields 0, below 0x800. ED A0 80 yields the
  // surrogate 0xD800 and is rejected too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kMalformed;
  return {value, length};
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The result is a view into the caller's buffer, and is empty when the text is all white space.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    DecodedChar c = decode_utf8(text, begin);
    if (!is_unicode_white_space(c.value)) break;
    begin += c.length;
  }
  // Scan forward so the end lands on a character boundary.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    DecodedChar c = decode_utf8(text, at);
    at += c.length;
    if (!is_unicode_white_space(c.value)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).length) ++count;
  return count;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    DecodedChar c = decode_utf8(text, at);
    // A genuine U+FFFD in the text is three bytes long, so the length tells it from a malformed
    // byte.
    if (c.value == 0xFFFD && c.length == 1) return false;
    at += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    DecodedChar c = decode_utf8(text, at);
    if (c.value == 0xFFFD && c.length == 1) {
      // Replacement is per byte: a cut-off E2 82 becomes two U+FFFD, six bytes, so the output can
      // outgrow the reserve.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return out;
}

}  // namespace brevo::history
