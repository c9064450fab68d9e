/*
 * Turns spoken numerals into digits when they stand with a measure word, in a short form or with
 * rank units. Three rules without state of their own scan the characters and add candidates to the
 * caller's list. The measure rule tries its forms in order and stops at the first that matches,
 * the short-form rule leaves the reading to the parser and handles the sign, and the full-number
 * rule reads a run once and then tests its ends from the longest down. Candidates may overlap, and
 * no choice between them is made here.
 */
#include "chnum/rules/quantity_rules.h"

#include <algorithm>
#include <array>

#include "chnum/char_sets.h"
#include "chnum/rules/rule_support.h"

namespace brevo::chnum {
namespace {

using rules::char_at;
using rules::propose;
using rules::read_u32;

using TwoCharWord = std::array<char32_t, 2>;

// Two-character words are tried first so that 分钟 wins over nothing and 公斤 over 斤.
constexpr std::array<TwoCharWord, 9> kTwoCharMeasures{{
    {U'公', U'里'},
    {U'公', U'斤'},
    {U'厘', U'米'},
    {U'毫', U'米'},
    {U'毫', U'升'},
    {U'分', U'钟'},
    {U'小', U'时'},
    {U'秒', U'钟'},
    {U'周', U'岁'},
}};
constexpr std::array<char32_t, 12> kOneCharMeasures{U'米', U'克', U'斤', U'吨', U'升', U'秒',
                                                    U'岁', U'楼', U'倍', U'元', U'块', U'度'};

// Used to decide that a unit such as 千 belongs with the word after it. One character is tested, so
// 美 matches whatever follows it.
bool is_classifier(char32_t ch) {
  switch (ch) {
    case U'个':
    case U'人':
    case U'元':
    case U'克':
    case U'升':
    case U'名':
    case U'吨':
    case U'字':
    case U'户':
    case U'米':
    case U'美':
      return true;
    default:
      return false;
  }
}

// Units that may be followed by a bare digit, as in 三块五. They also need a check of the next
// character when no such tail is read.
bool is_spoken_tail_unit(char32_t ch) { return ch == U'块' || ch == U'米' || ch == U'度'; }

// A character that would continue a number after a unit (三米零五, 三块五毛 is fine).
bool continues_number(char32_t ch) { return cs::is_numeral_or_minus(ch) || ch == cs::kPoint || ch == U'.'; }

// 一 to 九 and 十 as the single numeral before a measure word; 0 otherwise.
int single_numeral_value(char32_t ch) {
  // 十 is handled apart because it is a unit, not a digit; the clamp below turns a negative "no
  // digit" result into 0.
  if (ch == cs::kTen) return 10;
  return std::max(cs::nonzero_digit_value(ch), 0);
}

// Reads X分Y秒 as one range, so 三分二十秒 becomes 3分20秒. The seconds must be below 60, while the minutes
// have no upper limit: 九十分十秒 gives 90分10秒. On false nothing was proposed and the caller goes on to
// the next form.
bool measure_form_minutes_seconds(const MeasureRule& rule, const RuleContext& context, std::vector<Candidate>& out,
                                  std::size_t j) {
  const auto minutes = context.parser.parse_chinese_number(context.chars, j);
  if (!minutes || char_at(context, minutes->end_index) != U'分') return false;
  const auto seconds = context.parser.parse_chinese_number(context.chars, minutes->end_index + 1);
  if (!seconds || char_at(context, seconds->end_index) != U'秒') return false;
  const auto value = read_u32(seconds->text);
  if (!value || *value >= 60) return false;
  propose(context, rule, out, j, seconds->end_index + 1, minutes->text + "分" + seconds->text + "秒");
  return true;
}

// Reads a number, a unit and one digit after it: 三米二 gives 3米2, 三度五 gives 3.5度. False means that
// nothing was proposed.
bool measure_form_spoken_tail(const MeasureRule& rule, const RuleContext& context, std::vector<Candidate>& out,
                              std::size_t j) {
  const auto read_number = [&]() -> std::optional<NumberMatch> {
    // The short form goes first so that 三万五块二 is read with 35000 before 块. It counts only when a
    // spoken-tail unit follows at once; otherwise the plain reader starts again from the same
    // place.
    auto abbreviated = context.parser.parse_abbreviated_number(context.chars, j);
    if (abbreviated && is_spoken_tail_unit(char_at(context, abbreviated->end_index))) return abbreviated;
    return context.parser.parse_chinese_number(context.chars, j);
  };
  const std::optional<NumberMatch> number = read_number();
  if (!number) return false;
  const std::size_t unit_index = number->end_index;
  const char32_t unit = char_at(context, unit_index);
  if (!is_spoken_tail_unit(unit)) return false;
  // A successful reading takes at least one character, so the index stays at or after j. A number
  // ending in 万 or 亿, as in 三万块五, is refused here.
  const char32_t last = context.chars[unit_index - 1].ch;
  if (last == cs::kWan || last == cs::kYi) return false;
  const int tail = cs::strict_digit_value(char_at(context, unit_index + 1));
  // The tail must be a digit from 1 to 9; a zero or a missing digit is refused.
  if (tail <= 0) return false;
  // A second numeral, 点 or a full stop means the tail is longer than one digit, so 三米二五 is refused
  // rather than cut after 二. At the end of the text there is nothing to check.
  if (unit_index + 2 < context.chars.size() && continues_number(context.chars[unit_index + 2].ch)) return false;
  std::string replacement = number->text;
  // With 度 the digit is a tenth and moves in front of the unit; with 块 and 米 the spoken order is
  // kept.
  if (unit == U'度') {
    replacement += '.';
    replacement += static_cast<char>('0' + tail);
    replacement += "度";
  } else {
    rules::append_char(replacement, unit);
    replacement += static_cast<char>('0' + tail);
  }
  propose(context, rule, out, j, unit_index + 2, std::move(replacement));
  return true;
}

// The last form: one numeral from 一 to 十 and a measure word, as in 三公斤 to 3公斤. The word is copied
// from the text unchanged.
void measure_form_single_numeral(const MeasureRule& rule, const RuleContext& context, std::vector<Candidate>& out,
                                 std::size_t j) {
  const auto chars = context.chars;
  const int value = single_numeral_value(chars[j].ch);
  if (value <= 0) return;
  // Counted in bytes: a measure character takes three in UTF-8, so a two-character word needs six.
  const std::size_t bytes_after = context.text.size() - chars[j].end;
  std::size_t word_length = 0;
  if (bytes_after >= 6 && j + 2 < chars.size()) {
    const TwoCharWord candidate{chars[j + 1].ch, chars[j + 2].ch};
    // Of the two-character words, 秒钟 is the one whose first character is also a measure by itself.
    // Trying this table first makes 三秒钟 end after 钟, not after 秒.
    if (std::find(kTwoCharMeasures.begin(), kTwoCharMeasures.end(), candidate) != kTwoCharMeasures.end()) {
      word_length = 2;
    }
  }
  if (word_length == 0 && bytes_after >= 3 && j + 1 < chars.size() &&
      std::find(kOneCharMeasures.begin(), kOneCharMeasures.end(), chars[j + 1].ch) != kOneCharMeasures.end()) {
    word_length = 1;
  }
  if (word_length == 0) return;
  const char32_t word_first = chars[j + 1].ch;
  // 一块, 一度, 一元 are mostly "together", "once", "unity" in running text.
  if (word_length == 1 && chars[j].ch == U'一' && (word_first == U'块' || word_first == U'度' || word_first == U'元')) {
    return;
  }
  const std::size_t end = j + 1 + word_length;
  // The spoken-tail form has already failed here, so a number going on after the unit, as in 三米零五,
  // is one that it could not read. Rewriting just 三米 would split it.
  if (word_length == 1 && is_spoken_tail_unit(word_first) && end < chars.size() && continues_number(chars[end].ch)) {
    return;
  }
  std::string replacement = std::to_string(value);
  rules::copy_chars(context, j + 1, end, replacement);
  propose(context, rule, out, j, end, std::move(replacement));
}

// The accumulator's state after the first k characters from `base`, for every
// k up to a window: lets full_number test all end positions in one pass.
struct PrefixReadings {
  std::array<NumberValue, kNumeralWindow + 1> value{};
  // Two degrees of completeness: the number in front of a kept 万 or 亿 needs the lenient one, a
  // numeral written out in full needs the strict one.
  std::array<bool, kNumeralWindow + 1> lenient{};
  std::array<bool, kNumeralWindow + 1> strict{};
  std::array<bool, kNumeralWindow + 1> has_wan{};  // a 万 among the first k
  std::array<bool, kNumeralWindow + 1> has_yi{};   // an 亿 among the first k
  std::size_t accepted = 0;                        // characters accepted before the first refusal

  PrefixReadings(std::span<const CharInfo> chars, std::size_t base, std::size_t end) {
    NumberAccumulator acc;
    bool refused = false;
    for (std::size_t k = 0; base + k < end && k < kNumeralWindow; ++k) {
      const char32_t ch = chars[base + k].ch;
      has_wan[k + 1] = has_wan[k] || ch == cs::kWan;
      has_yi[k + 1] = has_yi[k] || ch == cs::kYi;
      // The unit flags are still filled in after a refusal, but the values and verdicts keep their
      // defaults. Readers must therefore check k against accepted first.
      if (refused) continue;
      if (!acc.push_char(ch)) {
        refused = true;
        continue;
      }
      accepted = k + 1;
      value[k + 1] = acc.value();
      lenient[k + 1] = acc.lenient_ok();
      strict[k + 1] = acc.strict_ok();
    }
  }
};

}  // namespace

void MeasureRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const auto chars = context.chars;
  for (std::size_t j = 0; j < chars.size(); ++j) {
    // Every form starts with a numeral character.
    if (!cs::is_numeral_char(chars[j].ch)) continue;
    if (j > 0) {
      const char32_t before = chars[j - 1].ch;
      // Without this, 三点五米 would also yield 5米 from its last digit, and 几十块 would yield 10块.
      if (cs::is_numeral_or_minus(before) || cs::is_ascii_digit(before) || before == U'.' || before == U'几' ||
          before == cs::kYao || before == cs::kPoint) {
        continue;  // a measure begins where a number begins
      }
    }
    if (measure_form_minutes_seconds(*this, context, candidates, j)) continue;
    if (measure_form_spoken_tail(*this, context, candidates, j)) continue;
    measure_form_single_numeral(*this, context, candidates, j);
  }
}

// Proposes short forms such as 三万五 as 35000, trying each start that is not right after 负.
void AbbrNumberRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && chars[i - 1].ch == cs::kMinus) continue;  // the attempt at the 负 covers this place
    bool has_rank_unit = false;
    // A cheap filter before the parser runs: the unbroken run of numerals from i must hold 万, 千 or
    // 百 within the window. 十 and 亿 do not count, but the scan passes over them.
    for (std::size_t k = i; k < n && k < i + kNumeralWindow; ++k) {
      const char32_t ch = chars[k].ch;
      if (ch == cs::kWan || ch == cs::kThousand || ch == cs::kHundred) {
        has_rank_unit = true;
        break;
      }
      if (!cs::is_numeral_or_minus(ch)) break;
    }
    if (!has_rank_unit) continue;
    const bool negative = chars[i].ch == cs::kMinus;
    // The parser starts after 负, and the proposal still starts at i, so the sign is replaced too:
    // 负三万五 gives -35000.
    const auto number = context.parser.parse_abbreviated_number(chars, i + (negative ? 1 : 0));
    if (!number) continue;
    propose(context, *this, candidates, i, number->end_index, negative ? "-" + number->text : number->text);
  }
}

// Makes at most one proposal for a start: the longest end that one of the forms A, B and C
// accepts.
void FullNumberRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  for (std::size_t s = 0; s < n; ++s) {
    const char32_t first = chars[s].ch;
    if (!cs::is_numeral_or_minus(first)) continue;
    // Strings of digits belong to the digit-sequence rule.
    if (cs::is_chinese_digit(first) &&
        ((s + 1 < n && cs::is_chinese_digit(chars[s + 1].ch)) || (s > 0 && cs::is_chinese_digit(chars[s - 1].ch)))) {
      continue;
    }
    std::size_t run = 0;
    while (run < kNumeralWindow && s + run < n && cs::is_numeral_or_minus(chars[s + run].ch)) ++run;
    const bool negative = first == cs::kMinus;
    const std::size_t base = s + (negative ? 1 : 0);
    // Position k in these tables means k characters after base, so 负 is not counted.
    const PrefixReadings prefix(chars, base, s + run);

    // The bound is s + 1, so the unsigned e stops at s and cannot wrap below zero.
    for (std::size_t e = s + run; e >= s + 1; --e) {
      // Form A: a numeral ending in a big unit keeps the unit in Chinese (35万).
      {
        std::size_t unit_start = e;
        bool wan_ending = false;
        // 万亿 is kept as one unit when a numeral stands before it, so 三万亿 gives 3万亿. It is tested
        // before the single 亿, which would leave 万 in the number.
        if (e >= base + 3 && chars[e - 2].ch == cs::kWan && chars[e - 1].ch == cs::kYi) {
          unit_start = e - 2;
          wan_ending = true;
        } else if (chars[e - 1].ch == cs::kWan) {
          unit_start = e - 1;
          wan_ending = true;
        } else if (chars[e - 1].ch == cs::kYi) {
          unit_start = e - 1;
        }
        // Something must stand before the unit, so a bare 万 fails here, and a second 负 is refused.
        if (unit_start != e && base < unit_start && unit_start - base <= kNumeralWindow &&
            chars[base].ch != cs::kMinus) {
          const std::size_t k = unit_start - base;
          // Before 万 the number may hold neither 万 nor 亿, so 三亿五千万 goes on to form B as one whole
          // number. Before 亿 a 万 is allowed: 三万五千亿 gives 35000亿.
          const bool unit_inside = wan_ending ? (prefix.has_wan[k] || prefix.has_yi[k]) : prefix.has_yi[k];
          if (!unit_inside && k <= prefix.accepted && prefix.lenient[k] && prefix.value[k] != 0) {
            std::string replacement = negative ? "-" : "";
            replacement += format_integer(prefix.value[k]);
            rules::copy_chars(context, unit_start, e, replacement);
            propose(context, *this, candidates, s, e, std::move(replacement));
            break;
          }
        }
      }
      // Form B: a whole numeral of at least two characters with a unit.
      if (e - s <= kNumeralWindow && base < e) {
        const std::size_t k = e - base;
        if (k <= prefix.accepted && prefix.strict[k]) {
          const NumberValue value = negative ? -prefix.value[k] : prefix.value[k];
          propose(context, *this, candidates, s, e, format_integer(value));
          break;
        }
      }
      // Form C: a unit the numeral refuses at its end, before a classifier (二十千克).
      {
        const char32_t unit = chars[e - 1].ch;
        if ((unit == cs::kWan || unit == cs::kThousand || unit == cs::kYi) && e < n && is_classifier(chars[e].ch) &&
            !negative) {
          // Negative numbers were excluded above, so s equals base and k fits the tables. For 二十千克
          // with e past 千, k is 2 and the value 20, giving 20千 with 克 left outside the range.
          const std::size_t k = e - 1 - s;
          if (k >= 1 && k <= kNumeralWindow && k <= prefix.accepted && prefix.strict[k]) {
            std::string replacement = format_integer(prefix.value[k]);
            rules::append_char(replacement, unit);
            propose(context, *this, candidates, s, e, std::move(replacement));
            break;
          }
        }
      }
    }
  }
}

}  // namespace brevo::chnum
