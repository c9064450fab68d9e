/*
 * Checks the audio buffer functions and the streaming resampler on short generated signals. The
 * buffer tests cover validation, durations, format conversion and slicing by time. The resampler
 * tests feed samples in pieces, take output as chunks complete and flush at the end, then compare
 * length, level, timing and channel separation with what the two rates imply. Flushing consumes
 * the resampler, so it has to be the last call on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/streaming_resampler.h"

namespace brevo::transcribe {
namespace {

using testing::sine;

// For input the test knows to be valid. A refusal is recorded as a failure, but the value is still
// dereferenced, so invalid arguments must not be passed.
AudioBuffer buffer(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels) {
  auto b = audio_buffer_from_interleaved(std::move(samples), rate, channels);
  EXPECT_TRUE(b.has_value());
  return std::move(*b);
}

// Resamples a mono signal, feeding it in pieces of the given size; 0 means all at once. Output is
// collected after each piece and again from the flush, so the result is the whole signal whatever
// the piece size.
std::vector<float> resample_all(std::uint32_t in, std::uint32_t out, const std::vector<float>& x,
                                std::size_t piece = 0) {
  auto r = StreamingResampler::create({in, out, 1, x.size()});
  EXPECT_TRUE(r.has_value());
  std::vector<float> y;
  if (piece == 0) piece = x.size() + 1;
  for (std::size_t i = 0; i < x.size(); i += piece) {
    EXPECT_TRUE(r->process(std::span<const float>(x).subspan(i, std::min(piece, x.size() - i))).has_value());
    auto part = r->take_output();
    y.insert(y.end(), part.begin(), part.end());
  }
  auto rest = std::move(*r).flush();
  EXPECT_TRUE(rest.has_value());
  y.insert(y.end(), rest->begin(), rest->end());
  return y;
}

// Root mean square over the half-open range from..to. The range must not be empty, since its
// length is the divisor.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

// The first case has both a zero rate and zero channels, and the rate is reported. The channel
// check must also come before the divisibility check, which would otherwise divide by zero.
TEST(AudioBuffer, ConstructorChecksInOrder) {
  struct Case {
    std::size_t n;
    std::uint32_t rate;
    std::uint16_t ch;
    const char* message;
  };
  for (const Case& c : {Case{4, 0, 0, "audio sample_rate must be greater than 0"},
                        Case{4, 16000, 0, "audio channels must be greater than 0"},
                        Case{5, 16000, 2, "audio sample count 5 is not divisible by channel count 2"}}) {
    auto b = audio_buffer_from_interleaved(std::vector<float>(c.n), c.rate, c.ch);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().message, c.message);
  }
  auto empty = audio_buffer_from_interleaved({}, 16000, 1);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(audio_duration_seconds(*empty), 0.0);
  EXPECT_EQ(audio_duration_ms(*empty), 0u);
}

// At 16 kHz 8 samples last 0.5 ms and round up to 1, while 7 last 0.4375 ms and round to 0. With
// two channels 16000 samples are 8000 frames, hence 500 ms.
TEST(AudioBuffer, DurationsRoundHalfAway) {
  EXPECT_EQ(audio_duration_ms(buffer(std::vector<float>(8), 16000, 1)), 1u);
  EXPECT_EQ(audio_duration_ms(buffer(std::vector<float>(7), 16000, 1)), 0u);
  EXPECT_EQ(audio_duration_ms(buffer(std::vector<float>(16000), 16000, 2)), 500u);
  EXPECT_DOUBLE_EQ(audio_duration_seconds(buffer(std::vector<float>(24000), 16000, 1)), 1.5);
}

TEST(AudioBuffer, ConvertKeepsMatchingFormatAndValidatesTarget) {
  AudioBuffer b = buffer(std::vector<float>(160, 0.25f), 16000, 1);
  auto same = convert_audio_to_spec(b, {16000, 1});
  ASSERT_TRUE(same.has_value());
  // When the format already matches, the result refers to the caller's buffer and holds no copy,
  // so that buffer must outlive it.
  EXPECT_TRUE(same->is_borrowed());
  EXPECT_EQ(&same->get(), &b);
  auto bad = convert_audio_to_spec(b, {0, 1});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "audio sample_rate must be greater than 0");
  EXPECT_EQ(convert_audio_to_spec(b, {16000, 0}).error().message, "audio channels must be greater than 0");
}

// Input channels are averaged to one, which is then repeated for each output channel. The
// three-channel frame 0.3, 0.6, 0.9 becomes 0.6 twice, and -0.3, 0, 0.3 becomes 0.
TEST(AudioBuffer, ConvertMixesThroughMono) {
  auto up = convert_audio_to_spec(buffer({0.1f, 0.2f}, 16000, 1), {16000, 2});
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->get().samples, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));
  auto three = convert_audio_to_spec(buffer({0.3f, 0.6f, 0.9f, -0.3f, 0.0f, 0.3f}, 16000, 3), {16000, 2});
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->get().channels, 2);
  EXPECT_FLOAT_EQ(three->get().samples[0], 0.6f);
  EXPECT_FLOAT_EQ(three->get().samples[1], 0.6f);
  EXPECT_FLOAT_EQ(three->get().samples[2], 0.0f);

  // 96000 interleaved samples are 48000 stereo frames, one second, so 16000 mono samples come out.
  auto stereo48 = convert_audio_to_spec(buffer(std::vector<float>(96000, 0.1f), 48000, 2), {16000, 1});
  ASSERT_TRUE(stereo48.has_value());
  EXPECT_EQ(stereo48->get().samples.size(), 16000u);
  auto cd = convert_audio_to_spec(buffer(std::vector<float>(44100), 44100, 1), {16000, 1});
  EXPECT_EQ(cd->get().samples.size(), 16000u);
  // Empty audio converts to empty audio, but still takes on the target rate.
  auto empty = convert_audio_to_spec(buffer({}, 16000, 1), {8000, 1});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->get().samples.empty());
  EXPECT_EQ(empty->get().sample_rate, 8000u);
}

TEST(AudioBuffer, SliceByMilliseconds) {
  std::vector<float> ramp(32000);
  // Each sample holds its own index, so the first value of a slice shows where it was cut.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  AudioBuffer b = buffer(ramp, 16000, 1);
  struct Case {
    std::uint64_t start, end;
    std::size_t first, count;
  };
  // An end beyond the audio is clipped: 1500 ms is sample 24000 of 32000, which leaves 8000. An
  // empty range, or a start past the end, gives an empty slice and no error.
  for (const Case& c : {Case{0, 1, 0, 16}, Case{1000, 1500, 16000, 8000}, Case{1, 2, 16, 16},
                        Case{1500, 99999, 24000, 8000}, Case{5, 5, 0, 0}, Case{3000, 4000, 0, 0}}) {
    auto s = slice_audio_ms(b, c.start, c.end);
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->samples.size(), c.count) << c.start << "-" << c.end;
    if (c.count > 0) {
      EXPECT_EQ(s->samples.front(), static_cast<float>(c.first));
    }
  }
  // One millisecond at 44.1 kHz is 44.1 samples, and the end is rounded up to 45.
  EXPECT_EQ(slice_audio_ms(buffer(std::vector<float>(44100), 44100, 1), 0, 1)->samples.size(), 45u);
  EXPECT_TRUE(slice_audio_ms(buffer({}, 16000, 1), 0, 10)->samples.empty());
}

TEST(StreamingResampler, ChunkSizesAndDelayFollowTheRates) {
  struct Case {
    std::uint32_t in, out;
    std::size_t chunk, out_frames, delay;
  };
  // Each chunk is a whole multiple of the reduced rate ratio. 44100 to 16000 reduces to 441:160,
  // and three times that gives 1323 in and 480 out. The delay is half the output frames, here 240.
  for (const Case& c : {Case{48000, 16000, 1026, 342, 171}, Case{44100, 16000, 1323, 480, 240},
                        Case{8000, 16000, 1024, 2048, 1024}, Case{32000, 16000, 1024, 512, 256}}) {
    auto r = StreamingResampler::create({c.in, c.out, 1, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->chunk_frames(), c.chunk);
    EXPECT_EQ(r->out_frames_per_chunk(), c.out_frames);
    EXPECT_EQ(r->component_delay(), c.delay);
  }
}

TEST(StreamingResampler, CreationErrors) {
  EXPECT_EQ(StreamingResampler::create({16000, 0, 1, 0}).error().message, "audio sample_rate must be greater than 0");
  EXPECT_EQ(StreamingResampler::create({0, 16000, 1, 0}).error().message, "audio sample_rate must be greater than 0");
  // With both the output rate and the channel count zero the channels are reported first, the
  // opposite of the buffer's order.
  EXPECT_EQ(StreamingResampler::create({16000, 0, 0, 0}).error().message, "audio channels must be greater than 0");
}

// The output length is the input length times the rate ratio, rounded up: 1000 samples from 44100
// to 16000 give 362.8, so 363.
TEST(StreamingResampler, FinalLengthIsExact) {
  EXPECT_EQ(resample_all(48000, 16000, std::vector<float>(48000)).size(), 16000u);
  EXPECT_EQ(resample_all(44100, 16000, std::vector<float>(1000)).size(), 363u);
  EXPECT_TRUE(resample_all(44100, 16000, {}).empty());
  EXPECT_EQ(resample_all(8000, 16000, std::vector<float>(999)).size(), 1998u);
  // Lengths whose exact ratio is a whole number stay exact (no rounding up past it).
  EXPECT_EQ(resample_all(44100, 48000, std::vector<float>(147)).size(), 160u);
  EXPECT_EQ(resample_all(44100, 48000, std::vector<float>(88200), 1000).size(), 96000u);
  const std::vector<float> fed{0.1f, 0.2f, 0.3f};
  // With equal rates the samples pass through unchanged, even when fed in pieces.
  EXPECT_EQ(resample_all(16000, 16000, fed, 2), fed);
}

TEST(StreamingResampler, LiveCaptureTakesOutputAsChunksComplete) {
  auto r = StreamingResampler::create({48000, 16000, 1, 0});
  ASSERT_TRUE(r.has_value());
  const std::vector<float> block(512, 0.1f);
  std::size_t taken = 0;
  // Two blocks hold 1024 frames, two short of the 1026 in a chunk at these rates, so nothing can
  // come out yet.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(r->process(block).has_value());
    EXPECT_TRUE(r->take_output().empty());
  }
  ASSERT_TRUE(r->process(block).has_value());
  // The third block completes a chunk of 342 output frames, and the first 171 are dropped as the
  // filter's delay.
  EXPECT_EQ(r->take_output().size(), 171u);
  taken = 171;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(r->process(block).has_value());
    taken += r->take_output().size();
  }
  taken += std::move(*r).flush()->size();
  // 43 blocks of 512 are 22016 frames. A third of that, rounded up, is 7339.
  EXPECT_EQ(taken, (43u * 512u + 2u) / 3u);
}

TEST(StreamingResampler, OutputDoesNotDependOnPieceSizes) {
  const auto x = sine(440.0, 44100.0, 30000);
  const auto whole = resample_all(44100, 16000, x);
  // The sizes lie below, at and above the 1323-frame chunk. Exact equality is required, so piece
  // boundaries may not affect the arithmetic.
  for (std::size_t piece : {1u, 7u, 1000u, 1323u, 4096u})
    EXPECT_EQ(resample_all(44100, 16000, x, piece), whole) << piece;
}

// A 1 kHz tone keeps its level within 0.1 dB and its timing (the output lines up with the
// ideal tone at the new rate); tones above the new Nyquist frequency are at least 50 dB down.
TEST(StreamingResampler, BandLimitedQuality) {
  for (std::uint32_t in : {48000u, 44100u, 8000u, 22050u}) {
    const std::size_t n = in * 2;
    const auto x = sine(1000.0, in, n, 0.5, 0.3);
    const auto y = resample_all(in, 16000, x);
    ASSERT_EQ(y.size(), static_cast<std::size_t>(std::ceil(n * 16000.0 / in)));
    const auto ideal = sine(1000.0, 16000.0, y.size(), 0.5, 0.3);
    // Leaves out 2000 samples at each end, where the filter reaches past the signal and the level
    // is not steady.
    const std::size_t from = 2000, to = y.size() - 2000;
    const double level_db = 20.0 * std::log10(rms(y, from, to) / rms(ideal, from, to));
    EXPECT_LT(std::abs(level_db), 0.1) << in;
    double worst = 0;
    for (std::size_t i = from; i < to; ++i) worst = std::max(worst, std::abs(static_cast<double>(y[i]) - ideal[i]));
    EXPECT_LT(worst, 0.005) << in;  // a one-sample shift would give an error near 0.2
  }
  // At 16 kHz nothing above 8000 Hz can be represented, so these tones must be filtered out before
  // they fold back as audible ones. 8200 Hz lies closest to the limit and is the hardest to
  // remove.
  for (double f : {8200.0, 9000.0, 12000.0, 20000.0}) {
    for (std::uint32_t in : {48000u, 44100u}) {
      const auto x = sine(f, in, in, 0.5);
      const auto y = resample_all(in, 16000, x);
      const double down_db = 20.0 * std::log10(rms(y, 2000, y.size() - 2000) / rms(x, 2000, x.size() - 2000));
      EXPECT_LT(down_db, -50.0) << f << " Hz from " << in;
    }
  }
}

TEST(StreamingResampler, StereoChannelsStaySeparate) {
  const auto left = sine(1000.0, 48000.0, 48000, 0.5);
  std::vector<float> x(96000);
  // Fills only the even positions, so the right channel stays silent and energy found there has
  // leaked from the left.
  for (std::size_t i = 0; i < left.size(); ++i) x[2 * i] = left[i];
  auto r = StreamingResampler::create({48000, 16000, 2, 48000});
  ASSERT_TRUE(r->process(x).has_value());
  // No output was taken before, so the flush returns the whole signal: 16000 frames of two
  // samples.
  auto y = std::move(*r).flush();
  ASSERT_EQ(y->size(), 32000u);
  double right_energy = 0, left_energy = 0;
  for (std::size_t i = 0; i < 16000; ++i) {
    left_energy += (*y)[2 * i] * (*y)[2 * i];
    right_energy += (*y)[2 * i + 1] * (*y)[2 * i + 1];
  }
  EXPECT_GT(left_energy, 1000.0);
  EXPECT_LT(right_energy, 1e-6);
}

}  // namespace
}  // namespace brevo::transcribe
