#include "chnum/rules/date_time_rules.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "chnum/char_sets.h"
#include "chnum/rules/rule_support.h"

namespace brevo::chnum {
namespace {

using rules::char_at;
using rules::propose;
using rules::read_u32;

using Word = std::array<char32_t, 2>;

constexpr std::array<Word, 23> kPartOfDayWords{{
    {U'凌', U'晨'}, {U'清', U'晨'}, {U'早', U'上'}, {U'早', U'晨'}, {U'今', U'早'}, {U'今', U'晨'},
    {U'明', U'早'}, {U'上', U'午'}, {U'中', U'午'}, {U'午', U'后'}, {U'下', U'午'}, {U'傍', U'晚'},
    {U'晚', U'上'}, {U'今', U'晚'}, {U'明', U'晚'}, {U'昨', U'晚'}, {U'每', U'晚'}, {U'当', U'晚'},
    {U'今', U'夜'}, {U'夜', U'里'}, {U'半', U'夜'}, {U'深', U'夜'}, {U'午', U'夜'},
}};

constexpr std::array<Word, 8> kDayWords{{
    {U'今', U'天'},
    {U'明', U'天'},
    {U'昨', U'天'},
    {U'前', U'天'},
    {U'后', U'天'},
    {U'当', U'天'},
    {U'每', U'天'},
    {U'那', U'天'},
}};

bool is_word(const auto& words, char32_t a, char32_t b) {
  return std::find(words.begin(), words.end(), Word{a, b}) != words.end();
}

bool is_weekday_name_digit(char32_t ch) {
  switch (ch) {
    case U'一':
    case U'二':
    case U'三':
    case U'四':
    case U'五':
    case U'六':
    case U'天':
    case U'日':
      return true;
    default:
      return false;
  }
}

std::string hour_text(std::uint32_t hour) { return std::to_string(hour); }

// What follows a year's 年 at `after_year`: the replacement from 年 on (with the
// month and day when they follow) and where the proposal ends. None when no
// date may be proposed.
struct YearTail {
  std::string text;
  std::size_t end = 0;
};

std::optional<YearTail> read_year_tail(const RuleContext& context, std::size_t after_year) {
  YearTail tail{"年", after_year};
  const auto month = parse_month(context, after_year);
  if (!month) {
    if (char_at(context, after_year) == U'月') return std::nullopt;  // X年月 is no date
    return tail;
  }
  tail.text += month->text + "月";
  tail.end = month->reading_end;
  if (const auto day = parse_day(context, tail.end)) {
    tail.text += day->text;
    if (day->suffix != 0) rules::append_char(tail.text, day->suffix);
    tail.end = day->reading_end;
  }
  return tail;
}

// One maximal run of digits read one at a time (两 included, as it spoils a
// year), measured once: a year read from any start inside it has the same end
// and the same month and day after it, and its digits are the run's tail.
struct DigitRun {
  std::size_t start = 0;
  std::size_t end = 0;          // past the run's last character
  std::size_t spoiled_end = 0;  // a start before this has a 两 in its digits
  bool year_read = false;
  std::shared_ptr<const std::string> year_text;  // every digit, then the tail; none when no date
  std::size_t year_end = 0;
};

DigitRun measure_digit_run(std::span<const CharInfo> chars, std::size_t start) {
  DigitRun run;
  run.start = start;
  run.spoiled_end = start;
  std::size_t end = start;
  for (; end < chars.size(); ++end) {
    const char32_t ch = chars[end].ch;
    if (ch == cs::kLiang) {
      run.spoiled_end = end + 1;
    } else if (cs::plain_digit_value(ch) < 0) {
      break;
    }
  }
  run.end = end;
  return run;
}

// Whether a year starting at `i` is read digit by digit: at least two digits
// and no 两 among them.
bool reads_digit_year(const DigitRun& run, std::size_t i) { return run.end >= i + 2 && i >= run.spoiled_end; }

// A digit-by-digit year from `i`. All starts of one run share one replacement
// text, so a long run costs time and memory in proportion to its length.
void propose_digit_year(const DateRule& rule, const RuleContext& context, std::vector<Candidate>& out, std::size_t i,
                        DigitRun& run) {
  if (char_at(context, run.end) != U'年') return;
  if (!run.year_read) {
    run.year_read = true;
    const auto tail = read_year_tail(context, run.end + 1);
    if (!tail) return;
    std::string text;
    text.reserve(run.end - run.start + tail->text.size());
    for (std::size_t k = run.start; k < run.end; ++k) {
      const char32_t ch = context.chars[k].ch;
      text.push_back(ch == cs::kLiang ? '2' : cs::plain_digit_ascii(ch));
    }
    text += tail->text;
    run.year_text = std::make_shared<const std::string>(std::move(text));
    run.year_end = tail->end;
  }
  if (!run.year_text) return;
  // The run's text holds one ASCII digit per character, so start i's digits begin at byte i - start.
  rules::propose_shared(context, rule, out, i, run.year_end, run.year_text, i - run.start);
}

// A year of any other form: a numeral read by value, within the reader's window.
void propose_numeral_year(const DateRule& rule, const RuleContext& context, std::vector<Candidate>& out,
                          std::size_t i) {
  const auto year = context.parser.parse_chinese_number(context.chars, i);
  if (!year || char_at(context, year->end_index) != U'年') return;
  const auto tail = read_year_tail(context, year->end_index + 1);
  if (!tail) return;
  propose(context, rule, out, i, tail->end, year->text + tail->text);
}

void propose_month_day(const DateRule& rule, const RuleContext& context, std::vector<Candidate>& out, std::size_t i) {
  const auto month = parse_month(context, i);
  if (!month) return;
  const auto day = parse_day(context, month->reading_end);
  if (!day) return;  // a month alone is not rewritten
  std::string replacement = month->text + "月" + day->text;
  if (day->suffix != 0) rules::append_char(replacement, day->suffix);
  propose(context, rule, out, i, day->reading_end, std::move(replacement));
}

}  // namespace

std::optional<DateReading> parse_month(const RuleContext& context, std::size_t at) {
  const auto number = context.parser.parse_chinese_number(context.chars, at);
  if (!number) return std::nullopt;
  const auto value = read_u32(number->text);
  if (!value || *value < 1 || *value > 12 || char_at(context, number->end_index) != U'月') return std::nullopt;
  return DateReading{number->text, number->end_index, number->end_index + 1, 0};
}

std::optional<DateReading> parse_day(const RuleContext& context, std::size_t at) {
  const auto number = context.parser.parse_chinese_number(context.chars, at);
  if (!number) return std::nullopt;
  const auto value = read_u32(number->text);
  if (!value || *value < 1 || *value > 31) return std::nullopt;
  const char32_t after = char_at(context, number->end_index);
  if (after == U'号' || after == U'日') {
    return DateReading{number->text, number->end_index, number->end_index + 1, after};
  }
  return DateReading{number->text, number->end_index, number->end_index, 0};
}

HourContext hour_context(const RuleContext& context, std::size_t r) {
  const auto chars = context.chars;
  if (r == 0) return HourContext::Unmarked;
  if (chars[r].start >= 6 && r >= 2) {
    const char32_t a = chars[r - 2].ch;
    const char32_t b = chars[r - 1].ch;
    if (is_word(kPartOfDayWords, a, b)) return HourContext::PartOfDay;
    if (is_word(kDayWords, a, b)) return HourContext::DayReference;
  }
  if (is_weekday_name_digit(chars[r - 1].ch)) {
    const std::size_t d = r - 1;  // the weekday digit
    if (d >= 1 && chars[d - 1].ch == U'周') return HourContext::DayReference;
    if (d >= 2) {
      const char32_t a = chars[d - 2].ch;
      const char32_t b = chars[d - 1].ch;
      if ((a == U'星' && b == U'期') || (a == U'礼' && b == U'拜')) return HourContext::DayReference;
    }
  }
  return HourContext::Unmarked;
}

std::optional<MinuteReading> parse_minute(const RuleContext& context, std::size_t r, std::size_t a) {
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  if (a >= n || !cs::is_zero(chars[a].ch)) {
    const auto number = context.parser.parse_chinese_number(chars, a);
    if (!number) return std::nullopt;
    const std::size_t g = number->end_index;
    if (char_at(context, g) == U'分' && char_at(context, g + 1) == U'钟') return std::nullopt;  // 五分钟: a duration
    const auto value = read_u32(number->text);
    if (!value) return std::nullopt;
    if (*value >= 10) {
      if (*value < 60) return MinuteReading{*value, g};
      return std::nullopt;
    }
    // A one-digit minute is too easily a decimal (三点五): it needs 分 and a time word.
    if (g == a + 1 && char_at(context, g) == U'分' && hour_context(context, r) != HourContext::Unmarked) {
      return MinuteReading{*value, g};
    }
    return std::nullopt;
  }
  const int digit = cs::strict_digit_value(char_at(context, a + 1));
  if (digit <= 0) return std::nullopt;
  const auto minute = static_cast<std::uint32_t>(digit);
  if (a + 2 < n) {
    const char32_t next = chars[a + 2].ch;
    if (cs::is_numeral_or_minus(next)) return std::nullopt;
    if (next == U'分') {
      if (char_at(context, a + 3) == U'钟') return std::nullopt;
      return MinuteReading{minute, a + 2};
    }
  }
  if (hour_context(context, r) != HourContext::Unmarked) return MinuteReading{minute, a + 2};
  return std::nullopt;
}

void DateRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  const bool has_year = rules::contains(context.text, "年");
  const bool has_month = rules::contains(context.text, "月");
  if (!has_year && !has_month) return;
  const auto chars = context.chars;
  DigitRun run;  // the run holding the current start; measured anew once a start passes its end
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Both forms start with a numeral or a spoken digit; nothing else can.
    if (!cs::is_numeral_char(chars[i].ch) && chars[i].ch != cs::kYao) continue;
    if (has_year) {
      if (i >= run.end) run = measure_digit_run(chars, i);
      if (reads_digit_year(run, i)) {
        propose_digit_year(*this, context, candidates, i, run);
      } else {
        propose_numeral_year(*this, context, candidates, i);
      }
    }
    if (has_month) propose_month_day(*this, context, candidates, i);
  }
}

void TimeRule::apply(const RuleContext& context, std::vector<Candidate>& candidates) const {
  if (!rules::contains(context.text, "点") && !rules::contains(context.text, "时")) return;
  const auto chars = context.chars;
  const std::size_t n = chars.size();
  for (std::size_t r = 0; r < n; ++r) {
    if (!cs::is_numeral_char(chars[r].ch)) continue;
    const auto number = context.parser.parse_chinese_number(chars, r);
    if (!number) continue;
    const auto hour = read_u32(number->text);
    if (!hour || *hour > 23) continue;
    const std::size_t e = number->end_index;
    const char32_t separator = char_at(context, e);
    if (separator != cs::kPoint && separator != U'时') continue;
    if (char_at(context, e + 1) == U'半') {
      propose(context, *this, candidates, r, e + 2, hour_text(*hour) + ":30");
      continue;
    }
    if (const auto minute = parse_minute(context, r, e + 1)) {
      std::size_t end = minute->number_end;
      if (char_at(context, end) == U'分') ++end;
      if (char_at(context, end) == U'秒') continue;  // seconds are not read
      std::string replacement = hour_text(*hour) + ":";
      if (minute->minute < 10) replacement += '0';
      replacement += std::to_string(minute->minute);
      propose(context, *this, candidates, r, end, std::move(replacement));
      continue;
    }
    std::string replacement = hour_text(*hour);
    rules::append_char(replacement, separator);
    const char32_t after = char_at(context, e + 1);
    if (after == U'整' || after == U'钟') {
      propose(context, *this, candidates, r, e + 1, std::move(replacement));
      continue;
    }
    const HourContext verdict = hour_context(context, r);
    if (verdict == HourContext::Unmarked) continue;
    // After a day word, 一点 usually means "a little", not one o'clock.
    if (verdict == HourContext::DayReference && e == r + 1 && chars[r].ch == U'一') continue;
    if (cs::is_numeral_or_minus(after)) continue;
    propose(context, *this, candidates, r, e + 1, std::move(replacement));
  }
}

}  // namespace brevo::chnum
