/*
 * Checks how raw bytes from a decode are gathered into float samples, how much room is reserved
 * for them beforehand, and which filter mixes the audio tracks. The collector is driven in a fixed
 * order: take write_area, copy bytes into it, commit the number copied, and call finish after the
 * last commit.
 */
#include "task/media/pcm_collector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "task/media/media_decode.h"

namespace brevo::task {
namespace {

std::vector<std::byte> bytes_of(const std::vector<float>& samples) {
  std::vector<std::byte> out(samples.size() * sizeof(float));
  std::memcpy(out.data(), samples.data(), out.size());  // the test host is little-endian, like ffmpeg's f32le
  return out;
}

// The read sizes are used in a cycle, each cut to the offered area and to what is left of the
// stream. The list must not be empty, and it needs a size above zero or the loop would not end.
std::vector<float> collect(const std::vector<std::byte>& stream, const std::vector<std::size_t>& read_sizes) {
  PcmCollector pcm(0);
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const auto area = pcm.write_area();
    const std::size_t n = std::min({read_sizes[i % read_sizes.size()], area.size(), stream.size() - at});
    std::memcpy(area.data(), stream.data() + at, n);
    pcm.commit(n);
    at += n;
  }
  return pcm.finish();
}

TEST(PcmCollector, ReadsOfAnySizeGiveTheSamplesOfOneWholeRead) {
  // These 160,000 bytes need more than two full 64 KiB reads. All values differ and are exact as
  // floats, so a lost or misplaced sample shows.
  std::vector<float> samples(40'000);
  std::iota(samples.begin(), samples.end(), -20'000.5f);
  const auto stream = bytes_of(samples);
  // Reads that end inside a sample (1, 2 or 3 bytes over), and full 64 KiB reads.
  for (const auto& sizes :
       std::vector<std::vector<std::size_t>>{{1}, {3}, {5, 2, 7}, {4093}, {65'536}, {65'535, 1}, {6, 65'536}}) {
    EXPECT_EQ(collect(stream, sizes), samples) << "first read size " << sizes.front();
  }
}

TEST(PcmCollector, StrayTrailingBytesAreDropped) {
  const std::vector<float> samples{0.5f, -0.25f};
  // A sample takes 4 bytes, so 1 to 3 are the possible remainders.
  for (std::size_t stray = 1; stray <= 3; ++stray) {
    auto stream = bytes_of(samples);
    stream.insert(stream.end(), stray, std::byte{0x7f});
    EXPECT_EQ(collect(stream, {3}), samples) << stray << " stray bytes";
  }
}

// The smallest of three bounds wins: the claimed seconds plus one, 64 samples per file byte but at
// least ten minutes, and six hours. For 100,000 bytes the size gives 6.4 million samples, so the
// ten minutes, 9.6 million, apply.
TEST(PcmCollector, ReservationFollowsTheScanButIsCapped) {
  constexpr std::size_t kRate = 16'000;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    double seconds;
    std::uint64_t file_bytes;
    std::size_t samples;
  } cases[] = {
      {"an hour of 128 kbit/s MP3 gets its samples and a second", 3600, 58 * kMiB, 3601 * kRate},
      {"a scan failure reserves nothing", 0, 10 * kMiB, 0},
      {"a small damaged file claiming 1000 hours gets ten minutes", 3.6e6, 100'000, 600 * kRate},
      {"a big damaged file claiming 1000 hours gets at most six hours", 3.6e6, 4096 * kMiB, 6 * 3600 * kRate},
      {"a claim of a size past any number", 1e300, 4096 * kMiB, 6 * 3600 * kRate},
      {"a highly compressed file is bounded by its size", 7200, 1 * kMiB, 64 * kMiB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initial_sample_reservation(c.seconds, c.file_bytes), c.samples) << c.name;
  }
}

TEST(PcmCollector, ARefusedReservationIsSkippedAndSpareRoomIsGivenBack) {
  // Past what the list can address: refused with an exception, after which the list just grows.
  PcmCollector refused(std::vector<float>().max_size() + 1);
  const std::vector<float> one{1.0f};
  std::memcpy(refused.write_area().data(), one.data(), sizeof(float));
  refused.commit(sizeof(float));
  EXPECT_EQ(refused.finish(), one);

  // A reservation far above what arrived is not kept in the result.
  PcmCollector generous(10'000'000);
  const std::vector<float> few(1000, 0.25f);
  // Copied in one go, so the first area has to offer at least 4000 bytes.
  std::memcpy(generous.write_area().data(), few.data(), few.size() * sizeof(float));
  generous.commit(few.size() * sizeof(float));
  const auto result = generous.finish();
  EXPECT_EQ(result, few);
  EXPECT_LE(result.capacity(), result.size() + allowed_spare_samples(result.size()));
}

// Offsets are written in milliseconds with three decimals, so 1.2345678 s becomes 1234.568. One
// stream at 0 needs no filter; otherwise each stream gets its own chain, and normalize=0 keeps the
// mix from scaling the levels.
TEST(MixFilter, PlainAudioOrADelayedMix) {
  struct Case {
    std::vector<AudioStreamInfo> streams;
    std::optional<std::string> filter;
  } cases[] = {
      {{{0, 0.0}}, std::nullopt},
      {{{3, 0.5}}, "[0:3]adelay=500.000:all=1[a3];[a3]amix=inputs=1:normalize=0:duration=longest"},
      {{{1, 0.0}, {2, 0.25}},
       "[0:1]aresample=async=1:first_pts=0[a1];[0:2]adelay=250.000:all=1[a2];[a1][a2]"
       "amix=inputs=2:normalize=0:duration=longest"},
      {{{1, 0.0}, {2, 0.0}},
       "[0:1]aresample=async=1:first_pts=0[a1];[0:2]aresample=async=1:first_pts=0[a2];[a1][a2]"
       "amix=inputs=2:normalize=0:duration=longest"},
      {{{1, 0.0004}, {4, 1.2345678}},
       "[0:1]adelay=0.400:all=1[a1];[0:4]adelay=1234.568:all=1[a4];[a1][a4]amix=inputs=2:normalize=0:duration=longest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_audio_mix_filter(c.streams), c.filter);
  }
}

}  // namespace
}  // namespace brevo::task
