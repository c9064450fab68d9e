/*
 * Tests the normaliser from the character index up to concurrent use. The builder collects rules
 * and guards, and the built normaliser holds its rules by descending priority, with registration
 * order breaking ties; a stub rule rewriting the whole text makes that order visible in the
 * output. The remaining tests cover texts that must not change, repair of ill-formed UTF-8, and
 * one shared default instance used by several threads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chnum/char_index.h"
#include "chnum/normalizer.h"
#include "chnum/utf8.h"

namespace brevo::chnum {
namespace {

// A rule that proposes one fixed rewrite of the whole text, to watch ordering.
class WholeTextRule final : public Rule {
 public:
  WholeTextRule(std::string_view name, std::uint16_t priority, std::string replacement)
      : name_(name), priority_(priority), replacement_(std::move(replacement)) {}
  std::string_view name() const override { return name_; }
  std::uint16_t priority() const override { return priority_; }
  void apply(const RuleContext& context, std::vector<Candidate>& candidates) const override {
    // With no text the range would be empty, and the candidate would insert the replacement
    // instead of replacing something.
    if (context.text.empty()) return;
    // The range spans the whole text, so it conflicts with every non-empty proposal and just one
    // side can win.
    candidates.push_back(Candidate{replacement_, name_, 0, context.text.size(), priority_});
  }

 private:
  // Holds no copy of the name: the characters must outlive the rule, as the string literals passed
  // in these tests do.
  std::string_view name_;
  std::uint16_t priority_;
  std::string replacement_;
};

std::vector<std::string> rule_names(const Normalizer& normalizer) {
  std::vector<std::string> names;
  for (const auto& rule : normalizer.rules()) names.emplace_back(rule->name());
  return names;
}

TEST(ChnumCharIndex, ClassifiesAndOffsetsEveryCharacter) {
  const auto chars = build_char_index("一十点.Aa5!，x中😀");
  const std::vector<CharKind> kinds = {CharKind::ChineseDigit, CharKind::ChineseUnit, CharKind::DecimalPoint,
                                       CharKind::DecimalPoint, CharKind::AsciiLetter, CharKind::AsciiLetter,
                                       CharKind::AsciiDigit,   CharKind::Punctuation, CharKind::Punctuation,
                                       CharKind::AsciiLetter,  CharKind::Other,       CharKind::Other};
  // Must stop the test on a mismatch, since the loop below indexes both vectors with one counter.
  ASSERT_EQ(chars.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(chars[i].kind, kinds[i]) << i;
  EXPECT_EQ(chars[1].start, 3u);
  // The characters 一, 十 and 点 take three bytes each, so the ASCII point is character 3 but starts
  // at byte 9.
  EXPECT_EQ(chars[3].start, 9u);
  EXPECT_EQ(chars.back().end - chars.back().start, 4u);  // a four-byte character
  for (char32_t ch : {U'零', U'〇', U'两', U'幺'}) EXPECT_EQ(classify_char(ch), CharKind::ChineseDigit);
  for (char32_t ch : {U'万', U'亿'}) EXPECT_EQ(classify_char(ch), CharKind::ChineseUnit);
  for (char32_t ch : {U'、', U'。', U'\u201C', U'@', U'~'}) EXPECT_EQ(classify_char(ch), CharKind::Punctuation);
  // 负 and 几 are Other although numeric tokens may contain them, and the full-width point is not a
  // DecimalPoint, unlike the ASCII one.
  for (char32_t ch : {U' ', U'负', U'几', U'．'}) EXPECT_EQ(classify_char(ch), CharKind::Other);
}

TEST(ChnumNormalizerBuilder, DefaultRulesRunByPriorityThenRegistration) {
  const Normalizer normalizer = NormalizerBuilder().with_default_rules().build();
  EXPECT_EQ(rule_names(normalizer),
            (std::vector<std::string>{"mixed_code", "percent", "permille", "fraction", "date", "ip", "decimal", "time",
                                      "digit_sequence", "measure", "abbr_number", "full_number"}));
  // The guard comes with the default rules, even though no blacklist was set here.
  ASSERT_EQ(normalizer.guards().size(), 1u);
  EXPECT_EQ(normalizer.config().min_digit_sequence_len, 3u);
  EXPECT_FALSE(normalizer.config().digit_sequence_allows_liang);
  EXPECT_FALSE(normalizer.config().mixed_code_allows_liang);
}

TEST(ChnumNormalizerBuilder, RuleAddedBeforeDefaultsWithEqualPriorityRunsFirst) {
  const Normalizer normalizer =
      NormalizerBuilder().add_rule(std::make_unique<WholeTextRule>("early", 850, "E")).with_default_rules().build();
  const auto names = rule_names(normalizer);
  // Index 0 is skipped because mixed_code outranks 850 and stays in front of the added rule.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 4),
            (std::vector<std::string>{"early", "percent", "permille"}));
  // Same range, same priority as percent: the one collected first wins.
  EXPECT_EQ(normalizer.normalize("百分之五十"), "E");
}

TEST(ChnumNormalizerBuilder, WithoutDefaultsNothingChanges) {
  const Normalizer normalizer = NormalizerBuilder().build();
  EXPECT_TRUE(normalizer.rules().empty());
  EXPECT_TRUE(normalizer.guards().empty());
  for (const std::string text : {"", "二〇二四年三月五日", "百分之五十"}) EXPECT_EQ(normalizer.normalize(text), text);
}

TEST(ChnumNormalizerBuilder, HigherPriorityCustomRuleWins) {
  const Normalizer normalizer =
      NormalizerBuilder().with_default_rules().add_rule(std::make_unique<WholeTextRule>("late", 1000, "L")).build();
  // Registered last but listed first: priority is compared before registration order.
  EXPECT_EQ(rule_names(normalizer).front(), "late");
  EXPECT_EQ(normalizer.normalize("三百"), "L");
}

TEST(ChnumNormalizer, TextsWithoutNumeralsComeBackUnchanged) {
  // Several of these contain numeral characters, as in 一点一滴, 三心二意 and 星期三, where they belong to a
  // phrase or a weekday and must not become digits.
  for (const std::string text :
       {"", "今天下雨", "Hello, world!", "他一点一滴地进步", "一起去吧", "三心二意", "星期三", "  空格  "}) {
    EXPECT_EQ(normalize(text), text);
  }
}

TEST(ChnumNormalizer, IllFormedInputIsRepairedNotPassedOn) {
  const std::string broken = std::string("三百") + "\xFF" + "二十" + "\xE4\xB8";  // a stray byte, a cut character
  const std::string out = normalize(broken);
  EXPECT_TRUE(is_valid_utf8(out));
  // Each bad byte becomes its own U+FFFD, so the cut character gives two. The literal is split
  // before 20 because a hex escape takes as many hex digits as follow, and \xBD20 would be read as
  // one escape.
  EXPECT_EQ(out,
            "300\xEF\xBF\xBD"
            "20\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // an overlong form
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(ChnumNormalizer, SameInstanceAndSameOutputFromManyThreads) {
  const std::vector<std::string> texts = {
      "会议定在二〇二四年三月五日下午三点半，预计有三百二十五人参加。",
      "增长了百分之五十，利润千分之五，三分之一的人同意。",
      "电话幺三八零零一三八零零零，地址一九二点一六八点一点一。",
      "三万五的车，跑了三公里，花了三块五。",
  };
  std::vector<std::string> expected;
  // The expected texts are computed before the threads start, so they come from single-threaded
  // use.
  for (const auto& text : texts) expected.push_back(normalize(text));

  constexpr int kThreads = 8;
  std::vector<const Normalizer*> seen(kThreads, nullptr);
  // Each thread writes only its own element and the vectors are never resized, so no lock is
  // needed.
  std::vector<int> mismatches(kThreads, 0);
  {
    // A jthread joins when destroyed, so leaving this block waits for the workers before their
    // results are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The index is captured by value because the loop changes it while threads run; the rest is
      // by reference and outlives the block.
      threads.emplace_back([&, t] {
        seen[t] = &default_normalizer();
        for (int round = 0; round < 300; ++round) {
          // Adding the thread index staggers the texts: in round 0 thread 1 reads text 1 and
          // thread 2 reads text 2, so different inputs are processed at once.
          const std::size_t i = static_cast<std::size_t>(round + t) % texts.size();
          if (default_normalizer().normalize(texts[i]) != expected[i]) ++mismatches[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], &default_normalizer());
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
  EXPECT_EQ(normalize(texts[0]), normalize(texts[0]));
}

}  // namespace
}  // namespace brevo::chnum
