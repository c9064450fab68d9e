#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevo::history {

// One decoded character: its scalar value (U+FFFD for a malformed byte) and its byte length.
struct DecodedChar {
  char32_t value;
  std::size_t length;
};

DecodedChar decode_utf8(std::string_view text, std::size_t at);

// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
bool is_control(char32_t c);

std::string_view trim_white_space(std::string_view text);
std::size_t count_chars(std::string_view text);
bool is_valid_utf8(std::string_view text);
// The text with every malformed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace brevo::history
