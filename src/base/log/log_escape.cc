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

}  // namespace

std::string escape_control_characters(std::string_view text) {
  bool clean = std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return is_c0_or_del(byte) || byte == 0xc2;
  });
  if (clean) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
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
    } else if (starts_c1(text, i)) {
      auto code = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xf];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string cut_logged_value(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t kept = limit;
  // Back to the start of a character: at most three continuation bytes precede it.
  for (int step = 0; step < 3 && kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xc0) == 0x80; ++step) --kept;
  std::string out(text.substr(0, kept));
  out += "...[cut ";
  out += std::to_string(text.size() - kept);
  out += " bytes]";
  return out;
}

}  // namespace brevo::log
