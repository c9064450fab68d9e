/*
 * Exercises the steps that turn competing proposals into one edited text, using hand-made
 * candidates instead of real rules. Numeric tokens are found from the character index, candidates
 * that cut a token are dropped, conflict resolution picks ranges that do not overlap, and splicing
 * writes the replacements. Offsets are in bytes and ranges are half-open. A plain pairwise
 * resolver serves as the reference for random inputs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chnum/char_index.h"
#include "chnum/replace.h"
#include "chnum/resolver.h"
#include "chnum/token_guard.h"

namespace brevo::chnum {
namespace {

Candidate make(std::uint64_t start, std::uint64_t end, std::uint16_t priority, std::string replacement = "x") {
  return Candidate{std::move(replacement), "test", start, end, priority};
}

// Keeps list order, so comparing the result checks the order of candidates as well as which ones
// are there.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_of(const std::vector<Candidate>& candidates) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const Candidate& c : candidates) out.emplace_back(c.start, c.end);
  return out;
}

// Token texts, so expectations read as the text itself.
std::vector<std::string> token_texts(const std::string& text) {
  std::vector<std::string> out;
  for (const NumericToken& t : numeric_token_spans(build_char_index(text))) {
    out.push_back(text.substr(t.start, t.end - t.start));
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(ChnumNumericTokens, FollowDateAndTimeWords) {
  EXPECT_EQ(token_texts("二〇二四年三月五日"), Strings{"二〇二四年三月五日"});
  EXPECT_EQ(token_texts("三点半"), Strings{"三点半"});
  EXPECT_EQ(token_texts("十二点三十分"), Strings{"十二点三十分"});
  EXPECT_EQ(token_texts("三分之一"), Strings{"三分之一"});
  // A unit does not always join its token: 分 does after 点三十, but in 五分钟 only 五 is taken. Likewise
  // 年 joins when a month follows and stays outside in 二〇二四年.
  EXPECT_EQ(token_texts("五分钟"), Strings{"五"});
  EXPECT_EQ(token_texts("一年级"), Strings{"一"});
  EXPECT_EQ(token_texts("二〇二四年"), Strings{"二〇二四"});
  EXPECT_EQ(token_texts("星期三"), Strings{});
  EXPECT_EQ(token_texts("周一"), Strings{});
  EXPECT_EQ(token_texts("负三"), Strings{"负三"});
  EXPECT_EQ(token_texts("三个和几十个"), (Strings{"三", "几十"}));
}

TEST(ChnumNumericTokens, DropCandidatesThatCutATokenOnly) {
  const std::string text = "二〇二四年三月五日和星期三";
  const auto tokens = numeric_token_spans(build_char_index(text));
  // These characters take three bytes each in UTF-8, so the date ends at 27, its month starts at
  // 15, and the last 三 starts at 36.
  const std::uint64_t date_end = std::string("二〇二四年三月五日").size();
  const std::uint64_t month = std::string("二〇二四年").size();
  const std::uint64_t xingqi_san = text.size() - 3;
  std::vector<Candidate> candidates = {
      make(month, month + 6, 800),         // 三月 alone: cut
      make(0, date_end, 800),              // the whole date: kept
      make(xingqi_san, text.size(), 400),  // 三 of 星期三: no token there
      make(3, 3, 100),                     // empty, strictly inside the date: cut
      make(0, 0, 100),                     // empty at the token's start: kept
  };
  // A candidate must cover a token whole or leave it alone. 三月 spans 15 to 21 inside the date
  // token 0 to 27, so applying it would rewrite half a date.
  drop_token_splitting(candidates, tokens);
  EXPECT_EQ(ranges_of(candidates),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, date_end}, {xingqi_san, text.size()}, {0, 0}}));
}

TEST(ChnumNumericTokens, CandidateCoveringTwoTokensStays) {
  const std::string text = "三个和五个";
  const auto tokens = numeric_token_spans(build_char_index(text));
  ASSERT_EQ(tokens.size(), 2u);
  // The tokens are 三 at 0 to 3 and 五 at 9 to 12. Each of these ranges holds the tokens it touches
  // completely, so covering more than a token is no reason to drop it.
  std::vector<Candidate> candidates = {make(0, text.size(), 100), make(0, 6, 100), make(9, 15, 100)};
  drop_token_splitting(candidates, tokens);
  EXPECT_EQ(candidates.size(), 3u);
  candidates = {make(3, 9, 100)};  // 个和, between the tokens: touches none
  drop_token_splitting(candidates, tokens);
  EXPECT_EQ(candidates.size(), 1u);
}

TEST(ChnumResolveConflicts, PriorityThenLengthThenStartThenCollectionOrder) {
  // The ranges share bytes 3 to 6, so one must go; 900 beats 800 although the other range starts
  // earlier.
  auto accepted = resolve_conflicts({make(0, 6, 800), make(3, 9, 900)}, {});
  EXPECT_EQ(ranges_of(accepted), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 9}}));

  accepted = resolve_conflicts({make(0, 6, 500), make(3, 12, 500)}, {});  // longer wins
  EXPECT_EQ(ranges_of(accepted), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 12}}));

  accepted = resolve_conflicts({make(3, 9, 500), make(0, 6, 500)}, {});  // equal length: earlier start wins
  EXPECT_EQ(ranges_of(accepted), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 6}}));

  // Priority, length and start are equal here, so only collection order is left to decide, and the
  // earlier proposal must win.
  accepted = resolve_conflicts({make(0, 6, 500, "first"), make(0, 6, 500, "second")}, {});
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].replacement, "first");

  // End is exclusive, so 0 to 3 and 3 to 6 do not overlap. The result is ordered by start, not by
  // the priority that decided acceptance.
  accepted = resolve_conflicts({make(3, 6, 500), make(0, 3, 100)}, {});  // touching ranges both apply, by start
  EXPECT_EQ(ranges_of(accepted), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {3, 6}}));
}

TEST(ChnumResolveConflicts, ProtectedSpansRemoveOverlappingCandidates) {
  const std::vector<ProtectedSpan> spans = {{"blacklist", 3, 6}};
  // Protection beats priority: the 900 candidate covers the span and goes, while the two at 100
  // merely touch its edges and stay.
  const auto accepted = resolve_conflicts({make(0, 6, 900), make(0, 3, 100), make(6, 9, 100)}, spans);
  EXPECT_EQ(ranges_of(accepted), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {6, 9}}));
}

// Plain pairwise tests: what the faster paths above the thresholds must reproduce.
std::vector<std::pair<std::uint64_t, std::uint64_t>> naive_resolve(std::vector<Candidate> candidates,
                                                                   const std::vector<ProtectedSpan>& spans) {
  // Protected spans are applied before candidates compete. Otherwise a blocked candidate of high
  // priority could first knock out a weaker one that is free to apply.
  std::erase_if(candidates, [&](const Candidate& c) {
    for (const auto& s : spans) {
      if (ranges_overlap(c.start, c.end, s.start, s.end)) return true;
    }
    return false;
  });
  // The sort has to be stable, because full ties are settled by collection order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.end - a.start != b.end - b.start) return a.end - a.start > b.end - b.start;
    return a.start < b.start;
  });
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates) {
    bool clash = false;
    // Only accepted candidates block others. One that lost earlier has no effect on what comes
    // later.
    for (const Candidate& a : accepted) clash = clash || ranges_overlap(c.start, c.end, a.start, a.end);
    if (!clash) accepted.push_back(c);
  }
  std::stable_sort(accepted.begin(), accepted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return ranges_of(accepted);
}

TEST(ChnumResolveConflicts, ThresholdPathsMatchPairwiseTests) {
  // The fixed seed gives the same cases on every run, so a mismatch can be reproduced.
  std::mt19937 rng(11);
  for (std::size_t candidate_count : {15u, 16u, 17u, 40u}) {
    // Counts sit close around 8 and 16 and also well above them, so size-dependent paths are
    // compared on both sides of a switch.
    for (std::size_t span_count : {0u, 8u, 9u, 20u}) {
      for (int round = 0; round < 200; ++round) {
        std::vector<Candidate> candidates;
        for (std::size_t i = 0; i < candidate_count; ++i) {
          // Sixty start positions, lengths of 1 to 8 and three priorities make overlaps and ties
          // frequent. Candidates end by 67 while spans start anywhere below 200, so many spans hit
          // nothing.
          const std::uint64_t start = rng() % 60;
          candidates.push_back(make(start, start + 1 + rng() % 8, static_cast<std::uint16_t>(rng() % 3)));
        }
        std::vector<ProtectedSpan> spans;
        for (std::size_t i = 0; i < span_count; ++i) {
          const std::uint64_t start = rng() % 200;
          spans.push_back(ProtectedSpan{"t", start, start + 1 + rng() % 4});
        }
        const auto expected = naive_resolve(candidates, spans);
        EXPECT_EQ(ranges_of(resolve_conflicts(candidates, spans)), expected)
            << candidate_count << " candidates, " << span_count << " spans";
      }
    }
  }
}

TEST(ChnumApplyMatches, SplicesAtInputPositions) {
  EXPECT_EQ(apply_matches("abcdef", {}), "abcdef");
  // Offsets refer to the original text. The first replacement grows two bytes into four, yet 4 to
  // 6 still means ef.
  EXPECT_EQ(apply_matches("abcdef", {make(0, 2, 1, "XYZW"), make(4, 6, 1, "")}), "XYZWcd");
  EXPECT_EQ(apply_matches("abcdef", {make(1, 5, 1, "-")}), "a-f");
  // Insertions at one offset take the other path with the same result positions.
  EXPECT_EQ(apply_matches("abcdef", {make(2, 2, 1, "+"), make(4, 6, 1, "Z")}), "ab+cdZ");
}

}  // namespace
}  // namespace brevo::chnum
