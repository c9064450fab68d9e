/*
 * Checks how ffmpeg's text output is turned into decisions, using fixed text in place of a running
 * ffmpeg. Probe text goes through read_probe_output in one call, progress text is fed to a
 * ScanProgressReader piece by piece and read at finish, and raw error text goes through
 * stderr_detail. Each table row pairs an input with its whole expected result. The last test fixes
 * the time limits, where the scan's limit grows with the file's size.
 */
#include "task/media/ffmpeg_output.h"

#include <gtest/gtest.h>

#include "base/text/utf8.h"
#include "task/media/stderr_detail.h"

namespace brevo::task {
namespace {

// Pairs of standard types can be compared and printed by EXPECT_EQ without extra operators. The
// order is kept, so the tables also fix the order of the streams.
std::vector<std::pair<std::uint64_t, double>> listed(const ProbeReading& r) {
  std::vector<std::pair<std::uint64_t, double>> out;
  for (const auto& s : r.streams) out.emplace_back(s.index, s.start_offset);
  return out;
}

// An offset is the stream's start less the container's, but not below zero: against a container
// start of 1.5, a stream at 2.0 gives 0.5 and one at 1.0 gives 0.0. Stream lines that are skipped
// still lead to NoAudio; NoStreamLines is for text with none.
TEST(ProbeOutput, StreamsOffsetsAndVerdicts) {
  using Streams = std::vector<std::pair<std::uint64_t, double>>;
  struct Case {
    const char* name;
    const char* stderr_text;
    ProbeVerdict verdict;
    Streams streams;
    // Rows that leave this out expect no claimed length, which is not the same as a claim of 0.
    std::optional<double> claimed_seconds = std::nullopt;
  } cases[] = {
      {"video then audio with a language tag",
       "Input #0, mov,mp4, from 'file:/a.mp4':\n"
       "  Duration: 00:00:03.00, start: 0.000000, bitrate: 92 kb/s\n"
       "  Stream #0:0[0x1](und): Video: mpeg4, yuv420p, 64x48, 10 fps\n"
       "  Stream #0:1(eng): Audio: aac (LC), 22050 Hz, mono, fltp, 60 kb/s (default)\n",
       ProbeVerdict::Streams,
       {{1, 0.0}},
       3.0},
      {"video only",
       "  Duration: 01:02:03.50, start: 0.000000\n  Stream #0:0: Video: h264\n",
       ProbeVerdict::NoAudio,
       {},
       3723.5},
      {"nothing ffmpeg could open",
       "file:/a.mp3: Invalid data found when processing input\n",
       ProbeVerdict::NoStreamLines,
       {}},
      {"stream starts against the container start",
       "  Duration: 00:00:05.00, start: 1.500000, bitrate: 1 kb/s\n"
       "  Stream #0:0: Audio: aac, 44100 Hz, stereo, start 2.000000\n"
       "  Stream #0:1: Audio: aac, 44100 Hz, stereo, start 1.000000\n"
       "  Stream #0:2: Audio: aac, 44100 Hz, stereo\n",
       ProbeVerdict::Streams,
       {{0, 0.5}, {1, 0.0}, {2, 0.0}},
       5.0},
      {"a repeated stream line counts once",
       "  Stream #0:3: Audio: mp3, start 0.250000\n  Stream #0:3: Audio: mp3\n  Stream #0:4: Audio: mp3\n",
       ProbeVerdict::Streams,
       {{3, 0.25}, {4, 0.0}}},
      {"other inputs, missing and oversized numbers are skipped",
       "  Stream #1:0: Audio: aac\n  Stream #0:x: Audio: aac\n  Stream #0:99999999999999999999: Audio: aac\n",
       ProbeVerdict::NoAudio,
       {}},
      {"no duration line and an unreadable start",
       "  Duration: N/A, start: abc, bitrate: N/A\n  Stream #0:0: Audio: opus, start 0.75\r\n",
       ProbeVerdict::Streams,
       {{0, 0.75}}},
  };
  for (const auto& c : cases) {
    const auto reading = read_probe_output(c.stderr_text);
    EXPECT_EQ(reading.verdict, c.verdict) << c.name;
    EXPECT_EQ(listed(reading), c.streams) << c.name;
    EXPECT_EQ(reading.claimed_seconds, c.claimed_seconds) << c.name;
  }
}

// Times are in microseconds. A later time replaces an earlier one even when it is unreadable, so
// 3000000 followed by N/A gives no length instead of 3.0.
TEST(ScanOutput, TheLastProgressTimeDecides) {
  struct Case {
    // Each string is one feed call, so a key, a number or a line ending may be split between
    // calls.
    std::vector<std::string> pieces;
    std::optional<double> seconds;
  } cases[] = {
      {{"out_time_us=1000000\nprogress=continue\nout_time_us=3000000\nprogress=end\n"}, 3.0},
      {{"out_time_us=3000000\n", "out_time_us=N/A\nprogress=end\n"}, std::nullopt},
      {{"out_time", "_us=25", "00000\r", "\nprogress=end"}, 2.5},
      {{"out_time_us=  1500000  "}, 1.5},  // no final line feed
      {{"out_time_us=0\n"}, std::nullopt},
      {{"out_time_us=-40\n"}, std::nullopt},
      {{"out_time_us=99999999999999999999\n"}, std::nullopt},
      {{"progress=end\n"}, std::nullopt},
  };
  for (const auto& c : cases) {
    ScanProgressReader reader;
    std::string all;
    for (const auto& p : c.pieces) {
      reader.feed(p);
      all += p;
    }
    EXPECT_EQ(reader.finish(), c.seconds) << all;
  }
}

TEST(StderrDetail, RepairedTrimmedAndCutAtFiveHundredCharacters) {
  EXPECT_EQ(stderr_detail("  \n\tInvalid data found\n\n"), "Invalid data found");
  // The byte FF cannot occur in UTF-8; it becomes U+FFFD, written as the three bytes EF BF BD.
  EXPECT_EQ(stderr_detail("bad \xff byte"), "bad \xEF\xBF\xBD byte");

  const std::string long_ascii(700, 'e');
  // Trimming has to come before the cut: if the line feed counted, only 499 letters would be left.
  EXPECT_EQ(stderr_detail("\n" + long_ascii), std::string(500, 'e'));
  // Characters, not bytes: 600 three-byte characters keep 500 of them, never half of one.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xE9\x9F\xB3";
  const std::string cut = stderr_detail(wide);
  EXPECT_EQ(cut.size(), 1500u);
  EXPECT_TRUE(text::is_valid_utf8(cut));
}

// The scan gets 60 s plus one second for each 4 MiB, so 2 MiB adds 500 ms and 2 GiB adds 512 s.
// The added part stops at 24 hours.
TEST(TimeLimits, TheScanMayTakeLongerForABiggerFile) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const FfmpegTimeLimits limits;
  EXPECT_EQ(limits.probe, seconds(30));
  struct Case {
    std::uint64_t bytes;
    milliseconds limit;
  } cases[] = {
      {0, seconds(60)},
      {2 * 1024 * 1024, milliseconds(60'500)},
      {2ull << 30, seconds(60 + 512)},
      {~0ull, seconds(60 + 24 * 3600)},  // a size no file has still gives a finite limit
  };
  for (const auto& c : cases) EXPECT_EQ(limits.scan_limit(c.bytes), c.limit) << c.bytes;
}

}  // namespace
}  // namespace brevo::task
