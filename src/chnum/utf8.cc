/*
 * Checks, repairs, decodes and encodes UTF-8 by hand. Checking and repairing share one helper that
 * yields the length of a well-formed sequence or 0, so they agree on what is ill-formed. Decoding
 * trusts its input and reads ahead unchecked, so text from outside has to pass one of the first
 * two before it.
 */
#include "chnum/utf8.h"

namespace brevo::chnum {
namespace {

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Length of the well-formed sequence starting at `pos`, or 0 when it is ill-formed.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t pos) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
  // count as ASCII.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::size_t left = bytes.size() - pos;
  const unsigned char lead = at(pos);
  if (lead < 0x80U) return 1;
  // Leads C0 and C1 could only encode values below 0x80, so they fall through to the final 0, as
  // does a stray continuation byte.
  if (lead >= 0xC2U && lead <= 0xDFU) {
    return left >= 2 && is_continuation(at(pos + 1)) ? 2 : 0;
  }
  if (lead >= 0xE0U && lead <= 0xEFU) {
    if (left < 3) return 0;
    const unsigned char second = at(pos + 1);
    if (lead == 0xE0U && second < 0xA0U) return 0;   // overlong
    if (lead == 0xEDU && second >= 0xA0U) return 0;  // surrogates
    return is_continuation(second) && is_continuation(at(pos + 2)) ? 3 : 0;
  }
  if (lead >= 0xF0U && lead <= 0xF4U) {
    if (left < 4) return 0;
    const unsigned char second = at(pos + 1);
    if (lead == 0xF0U && second < 0x90U) return 0;   // overlong
    if (lead == 0xF4U && second >= 0x90U) return 0;  // above U+10FFFF
    return is_continuation(second) && is_continuation(at(pos + 2)) && is_continuation(at(pos + 3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // ASCII runs are the common case in mixed text; skip them byte by byte cheaply.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80U) {
      ++pos;
      continue;
    }
    const std::size_t length = valid_sequence_length(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  // A replaced byte grows to three, so the spare 8 bytes cover four replacements before the string
  // has to grow.
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = valid_sequence_length(bytes, pos);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a good character after a broken lead survives: E4 41 gives
      // U+FFFD and then A. A cut-off E4 BD gives two replacements, one per byte.
      ++pos;
      continue;
    }
    out.append(bytes.substr(pos, length));
    pos += length;
  }
  return out;
}

char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  const char32_t lead = at(pos);
  if (lead < 0x80U) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0U) {
    length = 2;
    return ((lead & 0x1FU) << 6) | (at(pos + 1) & 0x3FU);
  }
  if (lead < 0xF0U) {
    length = 3;
    // For 中, bytes E4 B8 AD, this is 0x4000 | 0xE00 | 0x2D = U+4E2D.
    return ((lead & 0x0FU) << 12) | ((at(pos + 1) & 0x3FU) << 6) | (at(pos + 2) & 0x3FU);
  }
  length = 4;
  return ((lead & 0x07U) << 18) | ((at(pos + 1) & 0x3FU) << 12) | ((at(pos + 2) & 0x3FU) << 6) | (at(pos + 3) & 0x3FU);
}

// Expects a valid code point, as surrogates are not filtered out here; 0 appends a NUL byte.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80U) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800U) {
    out.push_back(static_cast<char>(0xC0U | (ch >> 6)));
    out.push_back(static_cast<char>(0x80U | (ch & 0x3FU)));
  } else if (ch < 0x10000U) {
    out.push_back(static_cast<char>(0xE0U | (ch >> 12)));
    out.push_back(static_cast<char>(0x80U | ((ch >> 6) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (ch & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (ch >> 18)));
    out.push_back(static_cast<char>(0x80U | ((ch >> 12) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((ch >> 6) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (ch & 0x3FU)));
  }
}

}  // namespace brevo::chnum
