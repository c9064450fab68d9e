/*
 * Turns numeral characters into a value by holding one digit until its unit arrives. 十, 百 and 千
 * add into the current section, and 万 or 亿 multiplies that section and moves it to the accumulated
 * total. In 三万五千, 万 banks 30000 and 千 leaves 5000 in the section, giving 35000.
 */
#include "chnum/parser/number_accumulator.h"

#include "chnum/char_sets.h"

namespace brevo::chnum {
namespace {

NumberValue unit_value(char32_t ch) {
  switch (ch) {
    case U'十':
      return 10;
    case U'百':
      return 100;
    case U'千':
      return 1000;
    case U'万':
      return 10000;
    case U'亿':
      return 100000000;
    default:
      return 0;
  }
}

}  // namespace

bool NumberAccumulator::push_char(char32_t ch) {
  ++fed_;
  const bool pending_nonzero = has_pending_ && pending_ > 0;
  if (cs::is_zero(ch)) {
    if (pending_nonzero) return false;
    has_pending_ = true;
    pending_ = 0;
    return true;
  }
  if (const int digit = cs::nonzero_digit_value(ch); digit > 0) {
    if (pending_nonzero) return false;  // two digits in a row
    has_pending_ = true;
    pending_ = digit;
    return true;
  }
  if (cs::is_small_unit(ch)) {
    unit_seen_ = true;
    const NumberValue unit = unit_value(ch);
    if (unit >= last_small_unit_) return false;  // 千 before 百 before 十
    NumberValue multiplier = 1;
    if (pending_nonzero) {
      multiplier = pending_;
    } else if (ch != cs::kTen) {
      return false;  // 百 and 千 need a digit before them
    }
    // A bare 十 counts as 10, as does one after a zero.
    section_ += unit * multiplier;
    has_pending_ = false;
    last_small_unit_ = unit;
    return true;
  }
  if (cs::is_big_unit(ch)) {
    unit_seen_ = true;
    const NumberValue unit = unit_value(ch);
    if (unit >= last_big_unit_) return false;
    const NumberValue group = (has_pending_ ? pending_ : 0) + section_;
    // Refuses 零万, and also 万 directly after 亿, which has already emptied the section.
    if (group == 0) return false;
    accumulated_ += group * unit;
    section_ = 0;
    has_pending_ = false;
    // Small units start afresh in the next group, while big units must keep falling.
    last_small_unit_ = 10000;
    last_big_unit_ = unit;
    return true;
  }
  return false;
}

std::string format_integer(NumberValue value) { return std::to_string(value); }

}  // namespace brevo::chnum
