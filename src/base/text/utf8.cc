/*
 * Decodes, checks, repairs and measures UTF-8 on top of one scanner. scan judges the bytes at a
 * position; decode_utf8 reduces its answer to a character or a one-byte error, while to_valid_utf8
 * uses it directly because it needs the length of a broken beginning. The other loops step through
 * the text by decoded length, which is at least 1, so they end on malformed input too.
 */
#include "base/text/utf8.h"

namespace brevo::text {

namespace {

// How far the bytes at `at` follow a well-formed sequence: `matched` bytes of the `needed`
// ones (needed is 0 for a byte that cannot start a character).
struct Scan {
  std::size_t needed;
  std::size_t matched;
  // Complete only when matched equals needed; before that it holds just the bits gathered so far.
  char32_t value;
};

// Needs at < text.size(), as the lead byte is read unchecked. For E4 BD A0 the lead gives 4, BD
// makes it 0x13D and A0 makes it 0x4F60, with needed and matched both 3.
Scan scan(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {1, 1, lead};
  // The second byte's range carries the checks against overlong forms, surrogates and values
  // past U+10FFFF; every later byte is a plain continuation byte.
  std::size_t needed = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value = 0;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3, value = lead & 0x0F;
    // E0 9F BF would be U+07FF, which fits in two bytes, so the second byte starts at A0.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    // F4 90 80 80 would be U+110000, just past the last scalar value.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0, 0};
  }
  std::size_t matched = 1;
  while (matched < needed && at + matched < text.size()) {
    unsigned char next = byte(at + matched);
    // The byte that breaks the sequence is not counted in matched, so the caller can examine it
    // again as a possible lead byte.
    if (next < low || next > high) break;
    value = (value << 6) | (next & 0x3F);
    low = 0x80, high = 0xBF;
    ++matched;
  }
  return {needed, matched, value};
}

}  // namespace

DecodedChar decode_utf8(std::string_view text, std::size_t at) {
  Scan s = scan(text, at);
  // The length is 1 however many bytes matched, so a cut-off E4 BD decodes as two malformed
  // characters.
  if (s.needed == 0 || s.matched < s.needed) return {0xFFFD, 1};
  return {s.value, s.needed};
}

// Nothing is checked here; the caller must keep surrogates and too large values out. U+4F60 takes
// the three-byte branch and gives E4 BD A0.
void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    DecodedChar c = decode_utf8(text, at);
    if (c.malformed()) return false;
    at += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text, Repair how) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    Scan s = scan(text, at);
    if (s.needed != 0 && s.matched == s.needed) {
      out.append(text.substr(at, s.needed));
      at += s.needed;
      continue;
    }
    out += "\xEF\xBF\xBD";
    // For E4 BD 41, MaximalSubpart skips two bytes and writes one U+FFFD before the "A"; EachByte
    // skips one byte at a time and writes two.
    at += how == Repair::MaximalSubpart && s.matched > 1 ? s.matched : 1;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    DecodedChar c = decode_utf8(text, at);
    // A malformed byte decodes as U+FFFD, so a stray 0x85 byte is no control character here, while
    // the encoded U+0085 is.
    if (is_control(c.value)) return true;
    at += c.length;
  }
  return false;
}

// The result is a view into the caller's text and copies nothing. Text that is all white space
// gives an empty view.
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
    // The end moves only past characters that are not white space, so inner gaps stay: " a b "
    // gives begin 1, end 4 and "a b".
    if (!is_unicode_white_space(c.value)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).length) ++count;
  return count;
}

}  // namespace brevo::text
