/*
 * Builds, measures, converts and cuts interleaved float audio. New buffers pass through
 * audio_buffer_from_interleaved, which holds the format checks in one place. Conversion first
 * brings the channel count to the target, then the sample rate, and skips whichever already
 * matches; if both match, the input is lent out instead of copied. Slicing turns milliseconds into
 * frame positions with integer arithmetic.
 */
#include "transcribe_core/audio/audio_buffer.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "transcribe_core/audio/streaming_resampler.h"

namespace brevo::transcribe {

namespace {

// A 64-bit millisecond count times a 32-bit rate can need 96 bits, so slice_audio_ms multiplies in
// this type.
__extension__ typedef unsigned __int128 u128;

constexpr const char* kRateMessage = "audio sample_rate must be greater than 0";
constexpr const char* kChannelsMessage = "audio channels must be greater than 0";

std::uint64_t saturating_u64(double value) {
  if (!(value > 0.0)) return 0;  // negative or NaN
  // The literal rounds to 2^64 as a double, so any value that passes this check fits the cast.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Averages all channels of a frame and writes the mean to each target channel: a stereo frame
// (0.2, 0.6) becomes 0.4. Differences between channels are lost even when the target has several.
// A buffer with 0 channels has 0 frames, so the zero divisor is never used.
std::vector<float> mix_channels(const AudioBuffer& buffer, std::uint16_t target_channels) {
  const std::size_t frames = buffer.frames();
  const std::size_t src = buffer.channels;
  const auto divisor = static_cast<float>(src);
  std::vector<float> out(frames * target_channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < src; ++c) sum += buffer.samples[f * src + c];
    const float mono = sum / divisor;
    for (std::size_t c = 0; c < target_channels; ++c) out[f * target_channels + c] = mono;
  }
  return out;
}

// Expects samples already interleaved with target.channels; only the rate is changed here.
std::expected<AudioBuffer, SpeechError> resample(const std::vector<float>& samples, std::uint32_t rate,
                                                 AudioSpec target) {
  const std::size_t frames = samples.size() / target.channels;
  auto resampler = StreamingResampler::create({rate, target.sample_rate, target.channels, frames});
  if (!resampler) return std::unexpected(resampler.error());
  // Only success is checked here; the samples are collected from flush(), which consumes the
  // resampler.
  if (auto done = resampler->process(samples); !done) return std::unexpected(done.error());
  auto output = std::move(*resampler).flush();
  if (!output) return std::unexpected(output.error());
  return audio_buffer_from_interleaved(std::move(*output), target.sample_rate, target.channels);
}

}  // namespace

std::string debug_string(const AudioSpec& spec) {
  return fmt::format("AudioSpec {{ sample_rate: {}, channels: {} }}", spec.sample_rate, spec.channels);
}

// An empty vector is accepted and gives a buffer of zero length. Five samples in two channels are
// refused, since the last frame would be incomplete.
std::expected<AudioBuffer, SpeechError> audio_buffer_from_interleaved(std::vector<float> samples,
                                                                      std::uint32_t sample_rate,
                                                                      std::uint16_t channels) {
  if (sample_rate == 0) return std::unexpected(SpeechError::general(kRateMessage));
  if (channels == 0) return std::unexpected(SpeechError::general(kChannelsMessage));
  if (!samples.empty() && samples.size() % channels != 0) {
    return std::unexpected(SpeechError::general(
        fmt::format("audio sample count {} is not divisible by channel count {}", samples.size(), channels)));
  }
  return AudioBuffer{std::move(samples), sample_rate, channels};
}

double audio_duration_seconds(const AudioBuffer& buffer) {
  // A default-constructed buffer has rate 0, and 0/0 would give NaN.
  if (buffer.sample_rate == 0) return 0.0;
  return static_cast<double>(buffer.frames()) / static_cast<double>(buffer.sample_rate);
}

// Rounds to the nearest millisecond: at 16000 Hz, 10 frames are 0.625 ms and give 1, while 1 frame
// gives 0.
std::uint64_t audio_duration_ms(const AudioBuffer& buffer) {
  if (buffer.sample_rate == 0) return 0;
  const double ms = static_cast<double>(buffer.frames()) / static_cast<double>(buffer.sample_rate) * 1000.0;
  return saturating_u64(std::round(ms));
}

std::expected<ConvertedAudio, SpeechError> convert_audio_to_spec(const AudioBuffer& buffer, AudioSpec target) {
  // The target is checked before the comparison, or an all-zero target would match a
  // default-constructed buffer and be accepted.
  if (target.sample_rate == 0) return std::unexpected(SpeechError::general(kRateMessage));
  if (target.channels == 0) return std::unexpected(SpeechError::general(kChannelsMessage));
  if (buffer.spec() == target) return ConvertedAudio::borrowed(buffer);

  // Mixing must come first because resample() reads its input in the target's channel layout.
  // Stereo at 48000 Hz going to mono at 16000 Hz is mixed to mono at 48000 Hz, then resampled as
  // one channel.
  if (buffer.channels != target.channels) {
    auto mixed =
        audio_buffer_from_interleaved(mix_channels(buffer, target.channels), buffer.sample_rate, target.channels);
    if (!mixed) return std::unexpected(mixed.error());
    if (mixed->sample_rate == target.sample_rate) return ConvertedAudio::owned(std::move(*mixed));
    auto resampled = resample(mixed->samples, mixed->sample_rate, target);
    if (!resampled) return std::unexpected(resampled.error());
    return ConvertedAudio::owned(std::move(*resampled));
  }
  auto resampled = resample(buffer.samples, buffer.sample_rate, target);
  if (!resampled) return std::unexpected(resampled.error());
  return ConvertedAudio::owned(std::move(*resampled));
}

std::expected<AudioBuffer, SpeechError> slice_audio_ms(const AudioBuffer& buffer, std::uint64_t start_ms,
                                                       std::uint64_t end_ms) {
  // An empty slice keeps the format and its checks, so a buffer with rate or channel count 0 gives
  // an error even here.
  auto empty = [&] { return audio_buffer_from_interleaved({}, buffer.sample_rate, buffer.channels); };
  if (end_ms <= start_ms || buffer.samples.empty()) return empty();
  const u128 rate = buffer.sample_rate;
  // The start rounds down and the end rounds up, so partly covered frames are kept. At 44100 Hz,
  // [1, 2) ms gives frames 44 up to but not including 89. The slice [0, 1) ends at 45, so adjacent
  // slices can share a frame.
  const u128 start = static_cast<u128>(start_ms) * rate / 1000;
  const u128 end_unclipped = (static_cast<u128>(end_ms) * rate + 999) / 1000;
  const u128 end = std::min<u128>(end_unclipped, buffer.frames());
  // Also catches a start beyond the buffer. After this, start < end <= frames(), so narrowing both
  // to size_t loses nothing.
  if (end <= start) return empty();
  const std::size_t ch = buffer.channels;
  const auto first = buffer.samples.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(start) * ch);
  const auto last = buffer.samples.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(end) * ch);
  return audio_buffer_from_interleaved(std::vector<float>(first, last), buffer.sample_rate, buffer.channels);
}

}  // namespace brevo::transcribe
