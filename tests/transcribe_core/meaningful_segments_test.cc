#include <gtest/gtest.h>

#include "transcribe_core/recognition/meaningful_segments.h"

namespace brevo::transcribe {
namespace {

TEST(MeaningfulSegments, TextNeedsALetterOrDigit) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {
      {"", false},         {"   ", false},   {"\u3000\t\n", false},  // ideographic space, tab, newline
      {"，。", false},                                               // full-width punctuation only
      {"...!?-", false},   {"♪ ~ ♪", false},                         // symbols are not letters
      {"123", true},       {"abc", true},    {"你好", true},
      {"。好", true},                      // one letter among punctuation is enough
      {"Ünïcode", true},   {"١٢٣", true},  // Arabic-Indic digits (Nd)
      {"Ⅻ", true},                         // Roman numeral twelve (Nl)
      {"\xE4\xBD", false},                 // a broken sequence is no letter
  };
  for (const auto& c : cases) EXPECT_EQ(has_meaningful_text(c.text), c.kept) << '"' << c.text << '"';
}

TEST(MeaningfulSegments, RemovesEmptyOnesAndKeepsOrder) {
  auto seg = [](std::string text, std::uint64_t start) {
    return RecognizedSegment{std::nullopt, text, text, start, start + 100};
  };
  std::vector<RecognizedSegment> segments{seg("，", 0),   seg("one", 100), seg(" ", 200),
                                          seg("二", 300), seg("", 400),    seg("3", 500)};
  retain_meaningful_segments(segments);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].text, "one");
  EXPECT_EQ(segments[1].text, "二");
  EXPECT_EQ(segments[2].text, "3");
  EXPECT_EQ(segments[2].start_ms, 500u);

  std::vector<RecognizedSegment> nothing{seg("。", 0), seg("  ", 10)};
  retain_meaningful_segments(nothing);
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace brevo::transcribe
