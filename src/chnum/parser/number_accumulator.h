#pragma once

#include <cstdint>
#include <string>

namespace brevo::chnum {

// The value type of every numeral. The accumulator's unit rules cap a numeral
// below 10^12 (four-digit groups under 亿 and 万), so 64 bits never overflow.
using NumberValue = std::int64_t;

// Reads one Chinese numeral a character at a time.
class NumberAccumulator {
 public:
  // True when `ch` extends the numeral. The state changes even on refusal
  // (`fed` grows, a unit marks `unit_seen`); a refused character ends the numeral.
  bool push_char(char32_t ch);

  NumberValue value() const { return (has_pending_ ? pending_ : 0) + section_ + accumulated_; }
  bool lenient_ok() const { return fed_ >= 1 && (fed_ == 1 || unit_seen_); }
  bool strict_ok() const { return fed_ >= 2 && unit_seen_; }

 private:
  bool has_pending_ = false;
  NumberValue pending_ = 0;      // a digit waiting for its unit
  NumberValue accumulated_ = 0;  // closed by 万 or 亿
  NumberValue section_ = 0;      // the current group of 十 百 千
  NumberValue last_small_unit_ = 10000;
  NumberValue last_big_unit_ = INT64_MAX;
  std::uint64_t fed_ = 0;
  bool unit_seen_ = false;
};

// Decimal text without grouping or leading zeros, "-" first when negative.
std::string format_integer(NumberValue value);

}  // namespace brevo::chnum
