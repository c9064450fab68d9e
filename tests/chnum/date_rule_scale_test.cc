// The date rule on long digit runs: linear, and proposing exactly what the
// former per-start reader proposed.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chnum/char_sets.h"
#include "chnum/normalizer.h"
#include "chnum/protector/blacklist.h"
#include "chnum/rules/date_time_rules.h"
#include "chnum/rules/default_rules.h"
#include "chnum/rules/rule_support.h"
#include "rule_test_support.h"

namespace brevo::chnum {
namespace {

using testing::proposals;

// The former date rule, which read a year's digit run again from every start:
// quadratic in time and memory on a long run, kept here as the reference.
class PerStartDateRule final : public Rule {
 public:
  std::string_view name() const override { return "date"; }
  std::uint16_t priority() const override { return 800; }

  void apply(const RuleContext& context, std::vector<Candidate>& out) const override {
    const bool has_year = rules::contains(context.text, "年");
    const bool has_month = rules::contains(context.text, "月");
    if (!has_year && !has_month) return;
    for (std::size_t i = 0; i < context.chars.size(); ++i) {
      if (!cs::is_numeral_char(context.chars[i].ch) && context.chars[i].ch != cs::kYao) continue;
      if (has_year) propose_year(context, out, i);
      if (has_month) propose_month_day(context, out, i);
    }
  }

 private:
  void propose_year(const RuleContext& context, std::vector<Candidate>& out, std::size_t i) const {
    auto year = context.parser.parse_digit_run(context.chars, i, 2, false);
    if (!year) year = context.parser.parse_chinese_number(context.chars, i);
    if (!year || rules::char_at(context, year->end_index) != U'年') return;
    std::string replacement = year->text + "年";
    const std::size_t after_year = year->end_index + 1;
    const auto month = parse_month(context, after_year);
    if (!month) {
      if (rules::char_at(context, after_year) == U'月') return;
      rules::propose(context, *this, out, i, after_year, std::move(replacement));
      return;
    }
    replacement += month->text + "月";
    std::size_t end = month->reading_end;
    if (const auto day = parse_day(context, end)) {
      replacement += day->text;
      if (day->suffix != 0) rules::append_char(replacement, day->suffix);
      end = day->reading_end;
    }
    rules::propose(context, *this, out, i, end, std::move(replacement));
  }

  void propose_month_day(const RuleContext& context, std::vector<Candidate>& out, std::size_t i) const {
    const auto month = parse_month(context, i);
    if (!month) return;
    const auto day = parse_day(context, month->reading_end);
    if (!day) return;
    std::string replacement = month->text + "月" + day->text;
    if (day->suffix != 0) rules::append_char(replacement, day->suffix);
    rules::propose(context, *this, out, i, day->reading_end, std::move(replacement));
  }
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Random short texts over the characters the date rule and its neighbours react to.
std::string random_text(std::mt19937& rng) {
  static constexpr std::string_view kAlphabet[] = {"零", "〇", "一", "二", "两", "三", "五", "九", "幺",
                                                   "十", "百", "千", "万", "年", "月", "日", "号", "周",
                                                   "点", "分", "之", "负", "几", "A",  "7",  "，", "的"};
  std::uniform_int_distribution<std::size_t> length(1, 14);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 1);
  std::string text;
  for (std::size_t i = 0, n = length(rng); i < n; ++i) text += kAlphabet[pick(rng)];
  return text;
}

Normalizer with_date_rule(std::unique_ptr<Rule> date_rule) {
  // The default rules in their order, with the given date rule in the date rule's place.
  NormalizerBuilder builder;
  builder.add_guard(std::make_unique<BlacklistGuard>(std::vector<std::string>{"二三", "年三"}));
  for (auto& rule : make_default_rules()) {
    builder.add_rule(rule->name() == "date" ? std::move(date_rule) : std::move(rule));
  }
  return std::move(builder).build();
}

TEST(ChnumDateRuleScale, LongDigitRunsBeforeYearFinish) {
  // Each start of a run would once copy the rest of it: 100,000 digits took
  // 40 s and 5.3 GB. Now every start shares one text.
  constexpr std::size_t kDigits = 100'000;
  const std::string digits(kDigits, '2');
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {repeat("二", kDigits) + "年", digits + "年"},
      {repeat("二", kDigits) + "年三月五日", digits + "年3月5日"},
      {"周" + repeat("二", kDigits) + "年", "周" + digits + "年"},
      {repeat("幺", kDigits) + "年", std::string(kDigits, '1') + "年"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize(input), expected);

  // Every start still proposes its year (a shorter one wins when a longer one
  // is blocked); copying them out would be the quadratic cost again, so look.
  const std::string text = repeat("三", kDigits) + "年";
  const auto chars = build_char_index(text);
  const NumberParser parser;
  const NormalizerConfig config;
  std::vector<Candidate> proposed;
  DateRule{}.apply(RuleContext{text, chars, {}, config, parser}, proposed);
  ASSERT_EQ(proposed.size(), kDigits);
  EXPECT_EQ(proposed.front().replacement_text(), std::string(kDigits, '3') + "年");
  EXPECT_EQ(proposed[kDigits - 2].replacement_text(), "33年");
  EXPECT_EQ(proposed.back().replacement_text(), "3年");  // one digit: read as a numeral
  for (const Candidate& c : proposed) EXPECT_EQ(c.end, text.size());
}

TEST(ChnumDateRuleScale, ProposesWhatThePerStartReaderProposed) {
  const std::vector<std::string> fixed = {
      "二〇二四年三月五日",
      "二两〇二四年",
      "两二〇二四年三月",
      "幺九九八年十二月三十一号",
      "二〇二四年月",
      "十二年",
      "一二十三年",
      "周一二三年",
      "二〇二四年三月五日和一九九九年",
      "二零二零年二零二一年",
      repeat("二", 300) + "年三月五日",
      "周" + repeat("二", 300) + "年",
      repeat("幺", 300) + "年",
      repeat("一两", 150) + "年",
      "百分之" + repeat("五", 300) + "年",
  };
  std::mt19937 rng(21);
  std::vector<std::string> texts = fixed;
  for (int n = 0; n < 20'000; ++n) texts.push_back(random_text(rng));

  const DateRule rule;
  const PerStartDateRule reference;
  const Normalizer current = with_date_rule(std::make_unique<DateRule>());
  const Normalizer former = with_date_rule(std::make_unique<PerStartDateRule>());
  for (const std::string& text : texts) {
    ASSERT_EQ(proposals(rule, text), proposals(reference, text)) << "input: " << text;
    ASSERT_EQ(current.normalize(text), former.normalize(text)) << "input: " << text;
  }
}

}  // namespace
}  // namespace brevo::chnum
