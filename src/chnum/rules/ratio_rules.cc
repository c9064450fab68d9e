/*
 * Rewrites percentages, per-mille values, fractions and decimals. Percent and per mille share one
 * routine that differs by marker and suffix, while fractions and decimals scan for themselves. A
 * rule first looks for its marker in the whole text and leaves at once if it is absent. The
 * decimal rule also consults the minute reader of the time rules, so that clock times are not
 * taken for decimals.
 */
#include "chnum/rules/ratio_rules.h"

#include "chnum/char_sets.h"
#include "chnum/rules/date_time_rules.h"
#include "chnum/rules/rule_support.h"

namespace brevo::chnum {
namespace {

using rules::char_at;
using rules::propose;
using rules::read_u32;

// 三万五点二 is not 35000.2: a decimal whose integer part is a spoken short
// form is refused. Called only after a successful decimal reading, so the
// point lies within the reader's window.
bool integer_part_is_abbreviated(const RuleContext& context, std::size_t start) {
  const auto chars = context.chars;
  // The sign is skipped so that the range handed to the short-form reader holds just the integer
  // part.
  const std::size_t first = start + (chars[start].ch == cs::kMinus ? 1 : 0);
  std::size_t point = first;
  while (point < chars.size() && chars[point].ch != cs::kPoint) ++point;
  if (point >= chars.size()) return false;
  return context.parser.abbreviated_value(chars, first, point).has_value();
}

}  // namespace

// Looks for an optional 负, the marker and 分之, then replaces all of it together with the number:
// 负百分之五 gives -5%. The number is read as a decimal, then as a short form, then as a plain numeral;
// the first reading that holds is used.
void apply_ratio_rule(const RuleContext& context, std::vector<Candidate>& candidates, char32_t marker_unit,
                      std::string_view suffix, const Rule& rule) {
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  for (std::size_t i = 0; i < n; ++i) {
    const bool negative = chars[i].ch == cs::kMinus;
    const std::size_t j = i + (negative ? 1 : 0);
    if (char_at(context, j) != marker_unit || char_at(context, j + 1) != U'分' || char_at(context, j + 2) != U'之') {
      continue;
    }
    const std::size_t number_start = j + 3;
    // 分之 already announces a number, so it may begin with 点, as in 百分之点五. The decimal rule has no
    // such marker and forbids it.
    std::optional<NumberMatch> number =
        context.parser.parse_decimal(chars, number_start, /*allow_leading_point=*/true, /*take_fen=*/false);
    if (number && integer_part_is_abbreviated(context, number_start)) number.reset();
    if (!number) {
      number = context.parser.parse_abbreviated_number(chars, number_start);
      if (number) {
        const char32_t after = char_at(context, number->end_index);
        // A short form followed by 点 or another numeral is just the front of something longer, so
        // it is dropped and the plain reader gets its turn.
        if (cs::is_numeral_or_minus(after) || after == cs::kPoint) number.reset();
      }
    }
    if (!number) number = context.parser.parse_chinese_number(chars, number_start);
    if (!number) continue;
    std::string replacement = negative ? "-" : "";
    replacement += number->text;
    replacement += suffix;
    propose(context, rule, candidates, i, number->end_index, std::move(replacement));
  }
}

void PercentRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  if (!rules::contains(context.text, "百分之")) return;
  apply_ratio_rule(context, candidates, cs::kHundred, "%", *this);
}

void PermilleRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  if (!rules::contains(context.text, "千分之")) return;
  apply_ratio_rule(context, candidates, cs::kThousand, "\u2030", *this);
}

// The denominator is spoken first but written last: 三分之二 gives 2/3. Starts inside a longer
// denominator are tried as well, so candidates can overlap.
void FractionRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  if (!rules::contains(context.text, "分之")) return;
  const auto chars = context.chars;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!cs::is_numeral_char(chars[i].ch)) continue;  // the reader would find nothing
    const auto denominator = context.parser.parse_chinese_number(chars, i);
    if (!denominator) continue;
    const std::size_t e = denominator->end_index;
    if (char_at(context, e) != U'分' || char_at(context, e + 1) != U'之') continue;
    const auto numerator = context.parser.parse_chinese_number(chars, e + 2);
    if (!numerator) continue;
    if (char_at(context, numerator->end_index) == cs::kPoint) continue;  // decimal numerators stay as spoken
    propose(context, *this, candidates, i, numerator->end_index, numerator->text + "/" + denominator->text);
  }
}

void DecimalRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  if (!rules::contains(context.text, "点")) return;
  const auto chars = context.chars;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t first = chars[i].ch;
    if (!cs::is_numeral_or_minus(first)) continue;  // neither reader can start here
    // An hour below 24 with a readable minute is a clock time: 三点二十 is skipped, but 二十五点二十 is not.
    // 三点五 stays a decimal because a one-digit minute needs 分 and a time word.
    if (const auto hour = context.parser.parse_chinese_number(chars, i)) {
      const auto value = read_u32(hour->text);
      if (value && *value < 24 && char_at(context, hour->end_index) == cs::kPoint &&
          parse_minute(context, i, hour->end_index + 1)) {
        continue;  // a clock time, left to the time rule
      }
    }
    const auto decimal = context.parser.parse_decimal(chars, i, /*allow_leading_point=*/false, /*take_fen=*/true);
    // The order of the two tests matters: the second searches forward for 点 and relies on a
    // decimal having been read from i.
    if (!decimal || integer_part_is_abbreviated(context, i)) continue;
    std::string replacement = decimal->text;
    std::size_t end = decimal->end_index;
    const char32_t after = char_at(context, end);
    // A big unit after the decimal is kept in Chinese and included in the range, so 三点五万 gives
    // 3.5万 instead of 35000.
    if (after == cs::kWan || after == cs::kYi) {
      rules::append_char(replacement, after);
      ++end;
    }
    propose(context, *this, candidates, i, end, std::move(replacement));
  }
}

}  // namespace brevo::chnum
