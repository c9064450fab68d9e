#include "chnum/rules/code_rules.h"

#include <algorithm>
#include <array>

#include "chnum/char_sets.h"
#include "chnum/rules/rule_support.h"

namespace brevo::chnum {
namespace {

using rules::propose;

bool is_code_char(char32_t ch) {
  return cs::is_ascii_letter(ch) || cs::is_ascii_digit(ch) || ch == U'*' || ch == U'-' || ch == U'_' ||
         cs::is_chinese_digit(ch);
}

bool is_address_char(char32_t ch) {
  return cs::is_ascii_digit(ch) || cs::is_chinese_digit(ch) || cs::is_small_unit(ch);
}

// ASCII digits and 〇 零 一 幺 二 三 … 九 (not 两 and no unit).
bool is_plain_digit(char32_t ch) { return cs::is_ascii_digit(ch) || cs::plain_digit_value(ch) >= 0; }

bool is_separator(char32_t ch) { return ch == cs::kPoint || ch == U'.'; }

struct AddressGroup {
  std::string text;
  std::size_t end = 0;
  unsigned value = 0;
  bool multi_digit = false;
};

// One group of an address at p: a digit reading (up to three plain digits,
// leading zeros kept) or a numeral reading (at most six characters, ≤ 255),
// whichever reaches further; the digit reading wins a tie.
std::optional<AddressGroup> read_address_group(const RuleContext& context, std::size_t p) {
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  std::optional<AddressGroup> digit_reading;
  if (p < n && is_plain_digit(chars[p].ch)) {
    AddressGroup group;
    std::size_t e = p;
    while (e < n && e < p + 3 && is_plain_digit(chars[e].ch)) {
      const char digit = cs::plain_digit_ascii(chars[e].ch);
      group.text.push_back(digit);
      group.value = group.value * 10 + static_cast<unsigned>(digit - '0');
      ++e;
    }
    group.end = e;
    group.multi_digit = e - p >= 2;
    digit_reading = std::move(group);
  }
  std::optional<AddressGroup> numeral_reading;
  if (p < n && chars[p].ch != cs::kMinus) {
    // The accumulator's state after [p, e) depends only on those characters,
    // so feeding it one more character per end equals a fresh feed per end.
    NumberAccumulator acc;
    const std::size_t last_end = std::min(p + 6, n);
    for (std::size_t e = p + 1; e <= last_end; ++e) {
      if (!acc.push_char(chars[e - 1].ch)) break;
      if (acc.lenient_ok() && acc.value() <= 255) {
        numeral_reading = AddressGroup{format_integer(acc.value()), e, static_cast<unsigned>(acc.value()), false};
      }
      if (e >= n || !cs::is_numeral_or_minus(chars[e].ch)) break;
    }
  }
  std::optional<AddressGroup> chosen;
  if (digit_reading && numeral_reading) {
    chosen = numeral_reading->end > digit_reading->end ? std::move(numeral_reading) : std::move(digit_reading);
  } else if (digit_reading) {
    chosen = std::move(digit_reading);
  } else {
    chosen = std::move(numeral_reading);
  }
  if (!chosen || chosen->value > 255) return std::nullopt;
  return chosen;
}

}  // namespace

void MixedCodeRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const auto chars = context.chars;
  const bool liang_ok = context.config.mixed_code_allows_liang;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_code_char(chars[i].ch)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    std::size_t ascii = 0;
    std::size_t chinese = 0;
    bool has_liang = false;
    for (; j < chars.size() && is_code_char(chars[j].ch); ++j) {
      const char32_t ch = chars[j].ch;
      if (cs::is_ascii_letter(ch) || cs::is_ascii_digit(ch)) {
        ++ascii;
      } else if (ch == cs::kLiang) {
        if (liang_ok) {
          ++chinese;
        } else {
          has_liang = true;
        }
      } else if (cs::is_chinese_digit(ch)) {
        ++chinese;
      }
    }
    bool accept = false;
    if (chinese == 1 && ascii >= 2) {
      // GPT一下, 一GPT: a lone 一 at the edge of a word is usually the word "one".
      accept = chars[i].ch != U'一' && chars[j - 1].ch != U'一' && !has_liang;
    } else {
      accept = chinese >= 1 && ascii >= 1 && !has_liang;
    }
    if (accept) {
      std::string replacement;
      for (std::size_t k = i; k < j; ++k) {
        const char32_t ch = chars[k].ch;
        if (ch == cs::kLiang) {
          replacement.push_back('2');
        } else if (cs::is_chinese_digit(ch)) {
          replacement.push_back(cs::plain_digit_ascii(ch));
        } else {
          replacement.push_back(static_cast<char>(ch));
        }
      }
      propose(context, *this, candidates, i, j, std::move(replacement));
    }
    i = j;
  }
}

void IpRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  std::size_t separators = 0;
  for (const CharInfo& info : chars) {
    if (is_separator(info.ch) && ++separators >= 3) break;
  }
  if (separators < 3) return;

  for (std::size_t s = 0; s < n; ++s) {
    if (!is_address_char(chars[s].ch)) continue;
    if (s > 0) {
      const char32_t before = chars[s - 1].ch;
      if (is_address_char(before) || cs::is_ascii_letter(before) || before == U'-' || before == U'_') continue;
    }
    std::array<std::string, 4> texts;
    bool any_multi_digit = false;
    std::size_t p = s;
    std::size_t q = s;
    bool ok = true;
    for (std::size_t g = 0; g < 4 && ok; ++g) {
      auto group = read_address_group(context, p);
      if (!group) {
        ok = false;
        break;
      }
      any_multi_digit = any_multi_digit || group->multi_digit;
      texts[g] = std::move(group->text);
      if (g < 3) {
        if (group->end >= n || !is_separator(chars[group->end].ch)) {
          ok = false;
          break;
        }
        p = group->end + 1;
      } else {
        q = group->end;
      }
    }
    if (!ok) continue;
    if (q < n) {
      const char32_t after = chars[q].ch;
      if (is_separator(after) || cs::is_ascii_digit(after) || is_address_char(after) || cs::is_ascii_letter(after) ||
          after == U'-' || after == U'_') {
        continue;
      }
    }
    // 一百九十二点一百六十八点一点一: whole numbers read as an address are too
    // ambiguous, so at least one group must be spoken digit by digit.
    if (!any_multi_digit) continue;
    propose(context, *this, candidates, s, q, texts[0] + "." + texts[1] + "." + texts[2] + "." + texts[3]);
  }
}

void DigitSequenceRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const auto chars = context.chars;
  std::size_t s = 0;
  while (s < chars.size()) {
    if (s > 0 && cs::is_chinese_digit(chars[s - 1].ch)) {
      ++s;  // never start inside a run
      continue;
    }
    auto run = context.parser.parse_digit_run(chars, s, context.config.min_digit_sequence_len,
                                              context.config.digit_sequence_allows_liang);
    // An empty run (possible only with a minimum length of 0) rewrites nothing
    // and must not stall the scan.
    if (!run || run->end_index == s) {
      ++s;
      continue;
    }
    if (s > 0 && chars[s - 1].ch == cs::kMinus) {
      propose(context, *this, candidates, s - 1, run->end_index, "负" + run->text);
    } else {
      propose(context, *this, candidates, s, run->end_index, run->text);
    }
    s = run->end_index;
  }
}

}  // namespace brevo::chnum
