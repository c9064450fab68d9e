#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace brevo::chnum {

enum class CharKind : std::uint8_t {
  ChineseDigit = 0,
  ChineseUnit = 1,
  DecimalPoint = 2,
  AsciiLetter = 3,
  AsciiDigit = 4,
  Punctuation = 5,
  Other = 6,
};

// One character of the input; offsets are bytes, the range half-open.
struct CharInfo {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  char32_t ch = 0;
  CharKind kind = CharKind::Other;
};

CharKind classify_char(char32_t ch);

// Indexes well-formed UTF-8 text once; every guard and rule shares the result.
std::vector<CharInfo> build_char_index(std::string_view text);

}  // namespace brevo::chnum
