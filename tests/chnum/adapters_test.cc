/*
 * Checks that both segment adapters rewrite the numerals in segment text while order and times
 * stay put: normalize_segments returns a new list, normalize_file_segments edits the vector it is
 * given.
 */
#include <gtest/gtest.h>

#include "chnum/adapters/segment_adapters.h"

namespace brevo::chnum::adapters {
namespace {

TEST(ChnumSegmentAdapters, LiveSegmentsKeepOrderAndTimes) {
  const std::vector<RecognizedSegment> recognized = {
      {"下午三点半开会。", 0, 1500},
      {"", 1500, 1800},
      {"大约三百二十五人。", 1800, 4200},
  };
  const auto live = normalize_segments(recognized);
  // An empty text still yields a segment, so input and output positions keep matching.
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live[0].text, "下午3:30开会。");
  EXPECT_EQ(live[1].text, "");
  EXPECT_EQ(live[2].text, "大约325人。");
  EXPECT_EQ(live[2].start_ms, 1800u);
  EXPECT_EQ(live[2].end_ms, 4200u);
  EXPECT_TRUE(normalize_segments({}).empty());
}

TEST(ChnumSegmentAdapters, FileSegmentsAreNormalisedInPlace) {
  std::vector<RecognizedSegment> segments = {{"百分之五十", 10, 20}, {"今天下雨", 20, 30}};
  EXPECT_EQ(normalize_segment_text(segments[0]), "50%");
  normalize_file_segments(segments);
  EXPECT_EQ(segments[0].text, "50%");
  EXPECT_EQ(segments[1].text, "今天下雨");
  EXPECT_EQ(segments[0].start_ms, 10u);
  EXPECT_EQ(segments[1].end_ms, 30u);
}

}  // namespace
}  // namespace brevo::chnum::adapters
