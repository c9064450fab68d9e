#include "chnum/token_guard.h"

#include <algorithm>

#include "chnum/char_sets.h"

namespace brevo::chnum {
namespace {

// N: the numeral characters of the token scan (NUMERAL_CHARS with 几 and 负).
bool in_token_numerals(char32_t ch) { return cs::is_numeral_char(ch) || ch == U'几' || ch == cs::kMinus; }

bool is_weekday_digit(char32_t ch) {
  return ch == U'一' || ch == U'二' || ch == U'三' || ch == U'四' || ch == U'五' || ch == U'六';
}

// 周一, 星期三, 礼拜六: the digit names a weekday and is no number.
bool is_weekday_number(std::span<const CharInfo> chars, std::size_t i) {
  if (i == 0 || !is_weekday_digit(chars[i].ch)) return false;
  if (chars[i - 1].ch == U'周') return true;
  if (i < 2) return false;
  const char32_t a = chars[i - 2].ch;
  const char32_t b = chars[i - 1].ch;
  return (a == U'星' && b == U'期') || (a == U'礼' && b == U'拜');
}

}  // namespace

std::vector<NumericToken> numeric_token_spans(std::span<const CharInfo> chars) {
  std::vector<NumericToken> tokens;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!in_token_numerals(chars[i].ch) || is_weekday_number(chars, i)) {
      ++i;
      continue;
    }
    bool time_seen = false;
    bool date_seen = false;
    std::size_t j = i;
    for (; j < chars.size(); ++j) {
      const char32_t ch = chars[j].ch;
      const bool next_numeral = j + 1 < chars.size() && in_token_numerals(chars[j + 1].ch);
      bool taken = false;
      if (in_token_numerals(ch) || ch == U'之' || ch == U'半') {
        taken = true;
      } else if (ch == U'时' || ch == U'点') {
        taken = true;
        time_seen = true;
      } else if (ch == U'分') {
        taken = time_seen || (j + 1 < chars.size() && chars[j + 1].ch == U'之');
      } else if (ch == U'秒') {
        taken = time_seen;
      } else if (ch == U'年') {
        taken = next_numeral;
        date_seen = date_seen || taken;
      } else if (ch == U'月') {
        taken = date_seen || next_numeral;
        date_seen = date_seen || taken;
      } else if (ch == U'日' || ch == U'号') {
        taken = date_seen;
      }
      if (!taken) break;
    }
    tokens.push_back(NumericToken{chars[i].start, chars[j - 1].end});
    i = j;
  }
  return tokens;
}

void drop_token_splitting(std::vector<Candidate>& candidates, std::span<const NumericToken> tokens) {
  if (tokens.empty()) return;
  std::erase_if(candidates, [&](const Candidate& candidate) {
    // Tokens are sorted and disjoint, so those overlapping the candidate form
    // one stretch: from the first ending after its start to the last starting
    // before its end.
    const auto first = std::upper_bound(tokens.begin(), tokens.end(), candidate.start,
                                        [](std::uint64_t pos, const NumericToken& t) { return pos < t.end; });
    const auto past_last = std::lower_bound(tokens.begin(), tokens.end(), candidate.end,
                                            [](const NumericToken& t, std::uint64_t pos) { return t.start < pos; });
    if (first >= past_last) return false;
    return first->start < candidate.start || (past_last - 1)->end > candidate.end;
  });
}

}  // namespace brevo::chnum
