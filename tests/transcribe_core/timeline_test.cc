/*
 * Checks how timed tokens are grouped into subtitle lines: where a line may break, what makes it
 * break, and which start and end times it gets. Tests build small token lists, pass them with the
 * audio length and an optional speaker to build_timeline_lines, and compare whole lines. Break
 * permission and text width are also checked directly on TimelineTokens.
 */
#include <gtest/gtest.h>

#include "transcribe_core/recognition/timeline_lines.h"

namespace brevo::transcribe {
namespace {

using Lines = std::vector<RecognizedSegment>;

RecognizedSegment line(std::string text, std::uint64_t start, std::uint64_t end,
                       std::optional<std::uint64_t> speaker = {}) {
  // The same string fills both text fields, so each comparison also demands that the two agree in
  // the result.
  return {speaker, text, text, start, end};
}

// One token per character of `chars`, `step` ms apart from `start`.
std::vector<TimedToken> spread(const std::vector<std::string>& chars, std::uint64_t step, std::uint64_t start = 0) {
  std::vector<TimedToken> tokens;
  for (std::size_t i = 0; i < chars.size(); ++i) tokens.push_back({chars[i], start + i * step});
  return tokens;
}

std::vector<std::string> copies(const std::string& s, std::size_t n) { return std::vector<std::string>(n, s); }

TEST(TimelineLines, NothingWithoutContent) {
  EXPECT_TRUE(build_timeline_lines({}, 1000, std::nullopt).empty());
  const std::vector<TimedToken> punct{{"。", 0}, {" ， ", 10}, {"  ", 20}, {"!?", 30}};
  EXPECT_TRUE(build_timeline_lines(punct, 1000, std::nullopt).empty());
}

TEST(TimelineLines, LeadingPunctuationDroppedButADecimalPointKept) {
  const std::vector<TimedToken> lead{{"。", 0}, {"，", 100}, {"好", 200}};
  // The line starts at the first kept token, not at the dropped marks. Its last token is given
  // 1000 ms, so it ends at 200 + 1000 = 1200.
  EXPECT_EQ(build_timeline_lines(lead, 5000, 2), (Lines{line("好", 200, 1200, 2)}));
  const std::vector<TimedToken> decimal{{" .", 0}, {"5", 60}, {"米", 120}};
  // The point survives because a digit follows it; the space in front of it is trimmed.
  EXPECT_EQ(build_timeline_lines(decimal, 5000, std::nullopt), (Lines{line(".5米", 0, 1120)}));
}

TEST(TimelineLines, SentenceEndsStartLinesAndLineEndsAreBounded) {
  const std::vector<TimedToken> tokens{{"你好", 0}, {"。", 200}, {"再见", 400}};
  // The first line ends at 400, where the next one starts, instead of at 200 + 1000. The last line
  // has no successor and gets the full second.
  EXPECT_EQ(build_timeline_lines(tokens, 5000, std::nullopt), (Lines{line("你好。", 0, 400), line("再见", 400, 1400)}));
  // The audio length caps the end: 400 + 1000 would be 1400, but the audio stops at 900.
  EXPECT_EQ(build_timeline_lines(tokens, 900, std::nullopt), (Lines{line("你好。", 0, 400), line("再见", 400, 900)}));
  // A full stop ends a sentence only before a token that starts with a space.
  const std::vector<TimedToken> english{{"Hi.", 0}, {" Yes", 100}, {"3.", 200}, {"5", 300}};
  EXPECT_EQ(build_timeline_lines(english, 5000, std::nullopt), (Lines{line("Hi.", 0, 100), line("Yes3.5", 100, 1300)}));
}

TEST(TimelineLines, APauseOf1201MsEndsALine1200DoesNot) {
  EXPECT_EQ(build_timeline_lines(std::vector<TimedToken>{{"你", 0}, {"好", 1200}}, 9000, std::nullopt),
            (Lines{line("你好", 0, 2200)}));
  // After a pause the line does not stretch to the next start: it ends at 0 + 1000, not at 1201.
  EXPECT_EQ(build_timeline_lines(std::vector<TimedToken>{{"你", 0}, {"好", 1201}}, 9000, std::nullopt),
            (Lines{line("你", 0, 1000), line("好", 1201, 2201)}));
}

TEST(TimelineLines, WordsOfSpacedScriptsStayWhole) {
  const std::vector<TimedToken> tokens{{"hel", 0}, {"lo", 3000}, {" world", 6000}};
  // The 3000 ms pause before "lo" is far over the limit but lies inside a word, so it cannot break
  // the line. The equal pause before " world" can, because the leading space starts a new word.
  EXPECT_EQ(build_timeline_lines(tokens, 9000, std::nullopt),
            (Lines{line("hello", 0, 4000), line("world", 6000, 7000)}));
  const TimelineTokens t(tokens);
  EXPECT_FALSE(t.is_line_break_allowed(1));
  EXPECT_TRUE(t.is_line_break_allowed(2));
  const std::vector<TimedToken> korean{{"안", 0}, {"녕", 2000}, {"你", 4000}, {"", 4100}, {"好", 4200}};
  const TimelineTokens k(korean);
  EXPECT_FALSE(k.is_line_break_allowed(1));  // Hangul joins like Latin
  EXPECT_TRUE(k.is_line_break_allowed(2));
  EXPECT_FALSE(k.is_line_break_allowed(3));  // an empty token never starts a line
  EXPECT_TRUE(k.is_line_break_allowed(4));   // an empty token before does not block one
}

TEST(TimelineLines, TooWideLinesAreCutAfterAClauseMark) {
  auto chars = copies("中", 14);
  chars.push_back("，");
  for (auto& c : copies("文", 15)) chars.push_back(c);
  // Integer division gives a step of 241 ms, so the last token starts at 6989 ms. The steps are
  // also far below the pause limit, which leaves the width as the reason to cut.
  auto tokens = spread(chars, 7000 / 29);  // thirty tokens over 7 s, width 30
  const auto lines = build_timeline_lines(tokens, 99999, std::nullopt);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "中中中中中中中中中中中中中中，");
  EXPECT_EQ(lines[1].text, "文文文文文文文文文文文文文文文");
  EXPECT_EQ(lines[1].start_ms, tokens[15].time_ms);
  // A full-width character counts as 1 and the comma does too: fourteen characters plus the mark
  // make 15.
  EXPECT_EQ(TimelineTokens(tokens).text_width(0, 15), 15.0f);
  EXPECT_EQ(TimelineTokens(tokens).text_width(15, 30), 15.0f);
}

TEST(TimelineLines, WidthTwentyStaysWholeAndLongLinesAreCutAtTheLaterEqualPause) {
  // The space and the letter count one half each, so twenty tokens are exactly 20 wide and one
  // more token goes over. Steps of 10 ms keep time out of the decision.
  const auto twenty = build_timeline_lines(spread(copies(" a", 20), 10), 99999, std::nullopt);
  ASSERT_EQ(twenty.size(), 1u);  // forty half-width characters
  EXPECT_EQ(build_timeline_lines(spread(copies(" a", 21), 10), 99999, std::nullopt).size(), 2u);
  // Nine tokens a second apart last 8 s: equal pauses, equal distances for cuts 4 and 5 → 5.
  const auto long_line = build_timeline_lines(spread(copies("好", 9), 1000), 99999, std::nullopt);
  // Cutting before token 5 leaves five and four characters. The first line ends at the second
  // one's start, 5000, and the last ends at 8000 + 1000.
  EXPECT_EQ(long_line, (Lines{line("好好好好好", 0, 5000), line("好好好好", 5000, 9000)}));
}

}  // namespace
}  // namespace brevo::transcribe
