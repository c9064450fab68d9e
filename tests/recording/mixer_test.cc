/*
 * Checks how two mono sample streams become one, first in the pure mixing step, then in the thread
 * loop that drives it through channels, and last in the conversion that turns interleaved device
 * frames into mono floats. The mixing step takes samples out of both input buffers and leaves
 * behind what must wait for the other side. The loop ends either when both inputs have ended or
 * when one of them delivers an error.
 */
#include <gtest/gtest.h>

#include <thread>

#include "recording/mixer.h"
#include "recording/sample_format.h"

namespace brevo::recording {
namespace {

// In the first row 0.5 + 0.75 = 1.25 is clamped to 1.0, and the second microphone sample stays in
// its buffer because one waiting sample is far from the backlog. A threshold of 0 lets the longer
// side through alone.
TEST(MixAvailable, MixesTheOverlapAndReleasesASideOnlyPastTheBacklog) {
  struct Case {
    const char* name;
    std::vector<float> mic, system;
    std::size_t threshold;
    std::vector<float> out, mic_left, system_left;
  } cases[] = {
      {"clamped sum, rest waits", {0.5f, 0.75f}, {0.75f}, kMixBacklog, {1.0f}, {0.75f}, {}},
      {"negative clamp", {-0.8f}, {-0.7f}, kMixBacklog, {-1.0f}, {}, {}},
      {"final round lets the rest through", {0.25f, 0.5f}, {0.125f}, 0, {0.375f, 0.5f}, {}, {}},
      {"both empty", {}, {}, 0, {}, {}, {}},
  };
  for (Case& c : cases) {
    EXPECT_EQ(mix_available(c.mic, c.system, c.threshold), c.out) << c.name;
    EXPECT_EQ(c.mic, c.mic_left) << c.name;
    EXPECT_EQ(c.system, c.system_left) << c.name;
  }
  // Exactly kMixBacklog samples still wait; one more releases the whole buffer, not just the
  // excess.
  std::vector<float> at_backlog(kMixBacklog, 0.1f), none;
  EXPECT_TRUE(mix_available(at_backlog, none, kMixBacklog).empty());
  at_backlog.push_back(0.1f);
  EXPECT_EQ(mix_available(at_backlog, none, kMixBacklog).size(), kMixBacklog + 1);
}

TEST(RunMixer, EndsWithOneLastChunkOrForwardsTheFirstErrorAlone) {
  {
    auto [mic_tx, mic_rx] = make_channel<ChunkMessage>();
    auto [sys_tx, sys_rx] = make_channel<ChunkMessage>();
    auto [out_tx, out_rx] = make_channel<ChunkMessage>();
    mic_tx.send(std::vector<float>{0.25f, 0.5f});
    sys_tx.send(std::vector<float>{0.125f});
    // Dropping both senders ends the inputs while their chunks are still queued, so the mixer
    // finds the data first and the end after it: 0.25 + 0.125 = 0.375, then 0.5 alone.
    mic_tx.reset();
    sys_tx.reset();
    std::thread mixer(run_mixer, std::move(mic_rx), std::move(sys_rx), std::move(out_tx));
    std::vector<ChunkMessage> got;
    while (auto message = out_rx.recv()) got.push_back(std::move(*message));
    mixer.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<std::vector<float>>(got[0]), (std::vector<float>{0.375f, 0.5f}));
  }
  {
    auto [mic_tx, mic_rx] = make_channel<ChunkMessage>();
    auto [sys_tx, sys_rx] = make_channel<ChunkMessage>();
    auto [out_tx, out_rx] = make_channel<ChunkMessage>();
    // Neither sender is reset here, so the mixer has to finish on the error itself, and the 100
    // microphone samples must not come out before it.
    mic_tx.send(std::vector<float>(100, 0.1f));
    sys_tx.send(RecordingError(RecordingError::Kind::SystemAudioDisconnected, "gone"));
    std::thread mixer(run_mixer, std::move(mic_rx), std::move(sys_rx), std::move(out_tx));
    std::vector<ChunkMessage> got;
    while (auto message = out_rx.recv()) got.push_back(std::move(*message));
    mixer.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<RecordingError>(got[0]).kind(), RecordingError::Kind::SystemAudioDisconnected);
  }
}

TEST(SampleFormat, FramesBecomeTheMeanOfTheirChannels) {
  const std::int16_t stereo_i16[] = {16384, -16384, 32767};
  EXPECT_EQ(mono_from_i16(stereo_i16, 2), (std::vector<float>{0.0f}));  // the trailing half frame goes
  const std::uint16_t stereo_u16[] = {32768, 32768};
  // Unsigned samples are centred on 32768, which becomes 0.0, while 0 becomes -1.0.
  EXPECT_EQ(mono_from_u16(stereo_u16, 2), (std::vector<float>{0.0f}));
  const std::uint16_t mono_u16[] = {0};
  EXPECT_EQ(mono_from_u16(mono_u16, 1), (std::vector<float>{-1.0f}));
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would not give
  // an int literal.
  const std::int32_t mono_i32[] = {-2147483647 - 1};
  EXPECT_EQ(mono_from_i32(mono_i32, 1), (std::vector<float>{-1.0f}));
  const float stereo_f32[] = {0.5f, 0.25f};
  EXPECT_EQ(mono_from_f32(stereo_f32, 2), (std::vector<float>{0.375f}));
  EXPECT_FALSE(capture_supports(SampleFormat::U8));
  EXPECT_EQ(sample_format_name(SampleFormat::U8), "u8");
}

}  // namespace
}  // namespace brevo::recording
