#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "chnum/char_index.h"
#include "chnum/parser/number_accumulator.h"

namespace brevo::chnum {

// A successful read: the number in ASCII and its character range [start, end).
struct NumberMatch {
  std::string text;
  std::size_t start_index = 0;
  std::size_t end_index = 0;
};

// The number readers. They decide what counts as a number and what it is
// worth; the rules decide where a number is wanted. All positions are indices
// into the character list, and no reader looks outside it. Without data, so
// safe to share between threads.
class NumberParser {
 public:
  using Chars = std::span<const CharInfo>;

  // Longest leniently complete numeral from `start` within 32 characters.
  std::optional<NumberMatch> parse_chinese_number(Chars chars, std::size_t start) const;

  // The spoken short form (三万五 = 35000) of exactly [start, end).
  std::optional<NumberValue> abbreviated_value(Chars chars, std::size_t start, std::size_t end) const;

  // The longest abbreviated numeral from `start`.
  std::optional<NumberMatch> parse_abbreviated_number(Chars chars, std::size_t start) const;

  // Digits read one at a time (telephone numbers, years); leading zeros stay.
  std::optional<NumberMatch> parse_digit_run(Chars chars, std::size_t start, std::size_t min_len,
                                             bool allow_liang) const;

  // X点Y, with an optional 负 first.
  std::optional<NumberMatch> parse_decimal(Chars chars, std::size_t start, bool allow_leading_point,
                                           bool take_fen) const;
};

// Window of the numeral readers, in characters.
inline constexpr std::size_t kNumeralWindow = 32;

}  // namespace brevo::chnum
