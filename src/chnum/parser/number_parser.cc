/*
 * Reads numbers from a character list in several spoken forms and returns ASCII text with the
 * range consumed. Full numerals, short forms and the integer part of decimals are fed through a
 * fresh NumberAccumulator per call, whose refusal of a character ends or rejects the reading.
 * Digit runs and fractions are instead copied digit by digit, which keeps their zeros. A reading
 * that fails yields no value, so callers can try each position in turn.
 */
#include "chnum/parser/number_parser.h"

#include <algorithm>
#include <array>

#include "chnum/char_sets.h"

namespace brevo::chnum {

// Remembers the last complete prefix and reads on through incomplete ones. In 零五百 the prefix 零 is
// complete with value 0, 零五 is not because no unit has been seen, and 百 completes it again as 500.
// When the next character is refused, the remembered prefix is returned.
std::optional<NumberMatch> NumberParser::parse_chinese_number(Chars chars, std::size_t start) const {
  if (start >= chars.size() || chars[start].ch == cs::kMinus) return std::nullopt;
  const std::size_t limit = std::min(chars.size(), start + kNumeralWindow);
  NumberAccumulator acc;
  std::optional<NumberValue> best_value;
  std::size_t best_end = start;
  for (std::size_t i = start; i < limit; ++i) {
    if (!acc.push_char(chars[i].ch)) break;
    if (acc.lenient_ok()) {
      best_value = acc.value();
      best_end = i + 1;
    }
  }
  if (!best_value) return std::nullopt;
  return NumberMatch{format_integer(*best_value), start, best_end};
}

// The last digit takes the place just below the unit before it: 三万五 is 30000 + 5 * 1000 = 35000,
// and 三百五 is 300 + 5 * 10 = 350. A zero anywhere rules the short form out, since 三百零五 is a full
// numeral.
std::optional<NumberValue> NumberParser::abbreviated_value(Chars chars, std::size_t start, std::size_t end) const {
  if (!(start < end && end <= chars.size())) return std::nullopt;
  const std::size_t length = end - start;
  if (length < 3 || length > kNumeralWindow) return std::nullopt;
  for (std::size_t i = start; i < end; ++i) {
    if (cs::is_zero(chars[i].ch) || chars[i].ch == cs::kMinus) return std::nullopt;
  }
  const int last_digit = cs::nonzero_digit_value(chars[end - 1].ch);
  if (last_digit <= 0) return std::nullopt;
  NumberAccumulator acc;
  for (std::size_t i = start; i + 1 < end; ++i) {
    if (!acc.push_char(chars[i].ch)) return std::nullopt;
  }
  // The head needs at least two characters and a unit, so a bare unit or digit cannot carry a
  // short form.
  if (!acc.strict_ok()) return std::nullopt;
  NumberValue multiplier = 0;
  switch (chars[end - 2].ch) {
    case U'万':
      multiplier = 1000;
      break;
    case U'千':
      multiplier = 100;
      break;
    case U'百':
      multiplier = 10;
      break;
    default:
      // After 十 the last digit is a plain ones digit, as in 二十五, so nothing is abbreviated.
      return std::nullopt;
  }
  return acc.value() + last_digit * multiplier;
}

std::optional<NumberMatch> NumberParser::parse_abbreviated_number(Chars chars, std::size_t start) const {
  if (start >= chars.size()) return std::nullopt;
  std::size_t run = 0;
  while (run < kNumeralWindow && start + run < chars.size() && cs::is_numeral_char(chars[start + run].ch)) {
    ++run;
  }
  if (run < 3) return std::nullopt;
  // Trying every end from the longest down would re-read the same prefix up to
  // 30 times. The accumulator's state after k characters depends only on those
  // k characters, so one pass records every prefix and each end is checked from
  // the record. The result is the same as calling abbreviated_value per end.
  std::array<NumberValue, kNumeralWindow + 1> prefix_value{};
  std::array<bool, kNumeralWindow + 1> prefix_strict{};
  std::size_t accepted = 0;
  std::size_t zero_free = run;  // the range may not reach a zero
  NumberAccumulator acc;
  for (std::size_t k = 0; k < run; ++k) {
    if (cs::is_zero(chars[start + k].ch)) {
      zero_free = k;
      break;
    }
  }
  // Stops at the first refusal because a refused character has already altered the accumulator, so
  // later states would mean nothing.
  for (std::size_t k = 0; k < run; ++k) {
    if (!acc.push_char(chars[start + k].ch)) break;
    accepted = k + 1;
    prefix_value[accepted] = acc.value();
    prefix_strict[accepted] = acc.strict_ok();
  }
  // Indexes are prefix lengths, so the head of a candidate with length characters is entry length
  // - 1. For 三万五千六 the head 三万五千 is 35000 and the unit 千 gives 35000 + 6 * 100 = 35600. Stopping
  // at 3 also keeps the unsigned counter from wrapping.
  for (std::size_t length = std::min(run, zero_free); length >= 3; --length) {
    const std::size_t end = start + length;
    const int last_digit = cs::nonzero_digit_value(chars[end - 1].ch);
    if (last_digit <= 0) continue;
    const std::size_t head = length - 1;
    if (head > accepted || !prefix_strict[head]) continue;
    NumberValue multiplier = 0;
    switch (chars[end - 2].ch) {
      case U'万':
        multiplier = 1000;
        break;
      case U'千':
        multiplier = 100;
        break;
      case U'百':
        multiplier = 10;
        break;
      default:
        continue;
    }
    return NumberMatch{format_integer(prefix_value[head] + last_digit * multiplier), start, end};
  }
  return std::nullopt;
}

std::optional<NumberMatch> NumberParser::parse_digit_run(Chars chars, std::size_t start, std::size_t min_len,
                                                         bool allow_liang) const {
  // Rules call this at every position; measure the run before building any text.
  bool spoiled = false;
  std::size_t end = start;
  for (; end < chars.size(); ++end) {
    const char32_t ch = chars[end].ch;
    if (ch == cs::kLiang) {
      // Without the option 两 stays part of the run but spoils it.
      spoiled = spoiled || !allow_liang;
      continue;
    }
    if (cs::plain_digit_value(ch) < 0) break;
  }
  const std::size_t length = end > start ? end - start : 0;
  // A spoiled run is rejected whole, not cut at 两. With min_len 0 an empty run still matches with
  // its end equal to start, so a scanning caller must move on by itself.
  if (spoiled || length < min_len) return std::nullopt;
  std::string digits;
  digits.reserve(length);
  for (std::size_t i = start; i < end; ++i) {
    const char32_t ch = chars[i].ch;
    digits.push_back(ch == cs::kLiang ? '2' : static_cast<char>('0' + cs::plain_digit_value(ch)));
  }
  return NumberMatch{std::move(digits), start, std::max(end, start)};
}

// Builds the text from left to right: sign, integer part, point, fraction. 负三点五 becomes -3.5, and
// the returned range includes the 负. With allow_leading_point, 点五 reads as 0.5.
std::optional<NumberMatch> NumberParser::parse_decimal(Chars chars, std::size_t start, bool allow_leading_point,
                                                       bool take_fen) const {
  if (start >= chars.size()) return std::nullopt;
  const bool negative = chars[start].ch == cs::kMinus;
  const std::size_t base = start + (negative ? 1 : 0);
  if (base >= chars.size()) return std::nullopt;

  std::string text = negative ? "-" : "";
  std::size_t point = base;
  if (chars[base].ch == cs::kPoint) {
    if (!allow_leading_point) return std::nullopt;
    text += '0';
  } else {
    // The extra character leaves room for the point itself after an integer part of full window
    // length.
    const std::size_t window_end = std::min(chars.size(), base + kNumeralWindow + 1);
    bool found = false;
    for (std::size_t i = base; i < window_end; ++i) {
      if (chars[i].ch == cs::kPoint) {
        point = i;
        found = true;
        break;
      }
      if (!cs::is_numeral_char(chars[i].ch)) return std::nullopt;
    }
    if (!found) return std::nullopt;
    const std::size_t int_len = point - base;
    // A single character is handled apart because strict_ok demands two characters and a unit. A
    // lone 百 or 千 is refused here.
    if (int_len == 1) {
      const char32_t ch = chars[base].ch;
      const int digit = cs::plain_digit_value(ch) >= 0 ? cs::plain_digit_value(ch) : cs::nonzero_digit_value(ch);
      if (digit >= 0) {
        text += static_cast<char>('0' + digit);
      } else if (ch == cs::kTen) {
        text += "10";
      } else {
        return std::nullopt;
      }
    } else {
      NumberAccumulator acc;
      for (std::size_t i = base; i < point; ++i) {
        if (!acc.push_char(chars[i].ch)) return std::nullopt;
      }
      // Digits without a unit are no integer part, so 一二点五 is rejected while 三十二点五 gives 32.5.
      if (!acc.strict_ok()) return std::nullopt;
      text += format_integer(acc.value());
    }
  }

  text += '.';
  std::size_t end = point + 1;
  // Fraction digits are copied, not valued, so 一点五零 keeps its last zero as 1.50. The numeral
  // window does not limit them.
  while (end < chars.size()) {
    const int digit = cs::plain_digit_value(chars[end].ch);
    if (digit < 0) break;
    text += static_cast<char>('0' + digit);
    ++end;
  }
  const std::size_t fraction_digits = end - (point + 1);
  if (fraction_digits == 0) return std::nullopt;
  // 一点一滴 is an idiom ("bit by bit"), not 1.1.
  if (fraction_digits == 1 && end < chars.size() && chars[end].ch == U'滴') return std::nullopt;
  // The 分 joins both the text and the range, so replacing the range keeps the character: 三点五分
  // becomes 3.5分.
  if (take_fen && end < chars.size() && chars[end].ch == U'分') {
    text += "分";
    ++end;
  }
  return NumberMatch{std::move(text), start, end};
}

}  // namespace brevo::chnum
