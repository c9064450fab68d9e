/*
 * Checks both ends of speaker diarization's window handling: speech ranges are cut into
 * overlapping windows for embedding, and labelled windows are turned back into speaker turns. The
 * window tests run build_embedding_windows over a table of ranges, then with padding and a region
 * gap set. The turn tests pass hand-written windows and labels to windows_to_speaker_turns. Times
 * are in milliseconds, and no audio or model is involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "transcribe_core/speaker_diarization/speaker_windows.h"

namespace brevo::transcribe {
namespace {

using W = EmbeddingWindow;

struct WindowCase {
  const char* name;
  std::vector<SpeechRange> ranges;
  std::uint64_t duration;
  std::vector<W> expected;
};

TEST(DiarizationWindows, FromRanges) {
  // The default window is 1500 ms with a start every 1000 ms, and a window under 750 ms is
  // dropped. So 4200 ms keeps a last window of 1200 ms, while 3600 ms would leave only 600 ms from
  // 3000 on.
  const std::vector<WindowCase> cases = {
      {"region 4200 ms", {{0, 4200}}, 10000, {{0, 1500}, {1000, 2500}, {2000, 3500}, {3000, 4200}}},
      {"short tail dropped", {{0, 3600}}, 10000, {{0, 1500}, {1000, 2500}, {2000, 3500}}},
      {"too short", {{0, 700}}, 10000, {}},
      {"one window of its own length", {{0, 1400}}, 10000, {{0, 1400}}},
      {"exactly window_ms", {{100, 1600}}, 10000, {{100, 1600}}},
      {"exactly min_window_ms", {{0, 750}}, 10000, {{0, 750}}},
      {"empty and reversed ranges", {{500, 500}, {900, 100}}, 10000, {}},
      {"beyond the audio", {{5000, 7000}}, 4000, {}},
      {"cut at the audio end", {{0, 5000}}, 1400, {{0, 1400}}},
      {"overlapping ranges join", {{1500, 2600}, {0, 2000}}, 10000, {{0, 1500}, {1000, 2500}}},
      {"a 1 ms gap separates", {{0, 1000}, {1001, 2000}}, 10000, {{0, 1000}, {1001, 2000}}},
      {"no ranges", {}, 10000, {}},
  };
  const SpeakerDiarizationConfig config;
  for (const auto& c : cases) {
    EXPECT_EQ(build_embedding_windows(c.ranges, c.duration, config), c.expected) << c.name;
  }
}

TEST(DiarizationWindows, PaddingAndRegionGap) {
  SpeakerDiarizationConfig config;
  config.range_padding_ms = 200;
  config.region_merge_gap = 300;
  // [100, 900] pads to [0, 1100]; [1500, 2000] pads to [1300, 2200], 200 ms away: one region.
  const std::vector<SpeechRange> ranges{{100, 900}, {1500, 2000}};
  // The joined region ends at 2200, but the audio ends at 2100, which cuts the last window.
  EXPECT_EQ(build_embedding_windows(ranges, 2100, config), (std::vector<W>{{0, 1500}, {1000, 2100}}));
}

TEST(DiarizationTurns, FromLabelledWindows) {
  const std::vector<W> windows{{0, 1500}, {1000, 2500}, {2000, 3500}};
  const std::vector<std::uint64_t> labels{0, 0, 1};
  // The centres are 750, 1750 and 2750, so the speaker changes at (1750 + 2750) / 2 = 2250.
  EXPECT_EQ(windows_to_speaker_turns(windows, labels, 0), (std::vector<SpeakerTurn>{{0, 2250, 0}, {2250, 3500, 1}}));

  // Windows 3 s apart keep their own edges; same speaker across a real gap stays two turns.
  const std::vector<W> apart{{0, 1500}, {4500, 6000}};
  EXPECT_EQ(windows_to_speaker_turns(apart, std::vector<std::uint64_t>{0, 0}, 0),
            (std::vector<SpeakerTurn>{{0, 1500, 0}, {4500, 6000, 0}}));
  // A gap within turn_merge_gap makes them neighbours sharing the midpoint of their centres.
  EXPECT_EQ(windows_to_speaker_turns(apart, std::vector<std::uint64_t>{0, 0}, 3000),
            (std::vector<SpeakerTurn>{{0, 6000, 0}}));

  const std::vector<W> one{{200, 1700}};
  EXPECT_EQ(windows_to_speaker_turns(one, std::vector<std::uint64_t>{0}, 0),
            (std::vector<SpeakerTurn>{{200, 1700, 0}}));
  EXPECT_TRUE(windows_to_speaker_turns({}, {}, 0).empty());
}

}  // namespace
}  // namespace brevo::transcribe
