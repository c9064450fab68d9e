#include "base/log/log_escape.h"

#include <algorithm>

namespace brevo::log {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_c0_or_del(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// U+0080..U+009F in UTF-8: 0xC2 followed by 0x80..0x9F.
bool starts_c1(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xc2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

// Appends the escaped form of the character that starts at `at`; returns how many bytes of
// `text` it stood for.
std::size_t append_escaped(std::string& out, std::string_view text, std::size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\r') {
    out += "\\r";
  } else if (byte == '\t') {
    out += "\\t";
  } else if (is_c0_or_del(byte)) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  } else if (starts_c1(text, at)) {
    auto code = static_cast<unsigned char>(text[at + 1]);
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xf];
    return 2;
  } else {
    out += static_cast<char>(byte);
  }
  return 1;
}

bool is_clean(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return is_c0_or_del(byte) || byte == 0xc2;
  });
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
  if (is_clean(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) i += append_escaped(out, text, i);
  return out;
}

// Cut after escaping: a value of control characters, four times longer escaped, keeps to the
// same bound as any other.
std::string cut_logged_value(std::string_view text, std::size_t limit) {
  if (text.size() <= limit && is_clean(text)) return std::string(text);
  std::string out;
  out.reserve(std::min(limit, text.size()) + 32);
  std::size_t used = 0;
  std::size_t raw_tail = 0;  // bytes at the end of `out` copied as they were, none of them ASCII
  while (used < text.size()) {
    std::size_t before = out.size();
    std::size_t taken = append_escaped(out, text, used);
    if (out.size() > limit) {
      out.resize(before);
      break;
    }
    bool raw = taken == 1 && out.size() == before + 1 && static_cast<unsigned char>(text[used]) >= 0x80;
    raw_tail = raw ? raw_tail + 1 : 0;
    used += taken;
  }
  if (used == text.size()) return out;
  // Back to the start of a character: at most three continuation bytes, copied as they were,
  // precede it.
  for (int step = 0; step < 3 && raw_tail > 0 && (static_cast<unsigned char>(text[used]) & 0xc0) == 0x80; ++step) {
    --used;
    --raw_tail;
    out.pop_back();
  }
  out += "...[cut ";
  out += std::to_string(text.size() - used);
  out += " bytes]";
  return out;
}

}  // namespace brevo::log
