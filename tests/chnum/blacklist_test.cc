/*
 * Tests the guard that shields listed words from rewriting, first alone through the spans it
 * reports and then inside a full normaliser. A rule's proposal that overlaps a protected span is
 * discarded whole, so a numeral merely touching a listed word stays as written.
 */
#include <gtest/gtest.h>

#include "chnum/char_index.h"
#include "chnum/normalizer.h"
#include "chnum/protector/blacklist.h"

namespace brevo::chnum {
namespace {

std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_for(const std::vector<std::string>& words,
                                                               const std::string& text) {
  const BlacklistGuard guard(words);
  const NormalizerConfig config;
  const auto chars = build_char_index(text);
  std::vector<ProtectedSpan> spans;
  guard.apply(GuardContext{text, chars, config}, spans);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const ProtectedSpan& s : spans) {
    EXPECT_EQ(s.guard, "blacklist");
    out.emplace_back(s.start, s.end);
  }
  return out;
}

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(ChnumBlacklistGuard, FindsNonOverlappingOccurrencesPerWord) {
  // After a hit the search resumes at its end, so aaaa gives two spans and not three.
  EXPECT_EQ(spans_for({"aa"}, "aaaa"), (Ranges{{0, 2}, {2, 4}}));
  EXPECT_EQ(spans_for({"aa"}, "aaa"), (Ranges{{0, 2}}));
  // Each word is searched on its own: 一二 at 0 to 6 and 二三 at 3 to 9 are both reported although
  // they share 二.
  EXPECT_EQ(spans_for({"一二", "二三"}, "一二三"), (Ranges{{0, 6}, {3, 9}}));
  EXPECT_EQ(spans_for({"aa", "aa"}, "aa"), (Ranges{{0, 2}, {0, 2}}));
  EXPECT_EQ(spans_for({"A"}, "a"), Ranges{});  // case-sensitive
  EXPECT_EQ(spans_for({}, "一二三"), Ranges{});
  // Empty words are skipped; they would otherwise match at every position.
  EXPECT_EQ(spans_for({"", ""}, "一二三"), Ranges{});
}

TEST(ChnumBlacklistGuard, KeepsListedWordsOutOfEveryRule) {
  NormalizerConfig config;
  config.blacklist = {"", "三点", "一二三"};
  const Normalizer normalizer = NormalizerBuilder(config).with_default_rules().build();
  ASSERT_EQ(normalizer.guards().size(), 1u);
  EXPECT_EQ(normalizer.guards()[0]->name(), "blacklist");
  EXPECT_EQ(normalizer.config().blacklist.size(), 3u);  // kept as configured, the empty entry too

  EXPECT_EQ(normalizer.normalize("下午三点半"), "下午三点半");          // 3:30 would touch 三点
  EXPECT_EQ(normalizer.normalize("号码一二三四五"), "号码一二三四五");  // 12345 would touch 一二三
  EXPECT_EQ(normalizer.normalize("三百二十五个"), "325个");             // not listed: rewritten
}

TEST(ChnumBlacklistGuard, AbsentWordChangesNothing) {
  NormalizerConfig config;
  config.blacklist = {"不存在的词"};
  const Normalizer normalizer = NormalizerBuilder(config).with_default_rules().build();
  for (const std::string text : {"二〇二四年三月五日", "百分之五十", "三万五"}) {
    // Comparing with the default normaliser isolates the effect of the list from the rules' own
    // output.
    EXPECT_EQ(normalizer.normalize(text), normalize(text)) << text;
  }
}

}  // namespace
}  // namespace brevo::chnum
