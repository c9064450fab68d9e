/*
 * Converts interleaved float audio from one sample rate to another while it arrives in pieces of
 * any length. create() checks the options and builds a fixed-chunk FFT component, or none when the
 * rates are equal, in which case samples pass straight through. process() cuts the input into
 * whole chunks and keeps the remainder in pending_; a converted chunk goes through scratch_, loses
 * what is left of the component's delay and is appended to output_. take_output() may be called
 * between process() calls. flush() ends the stream and trims it to the exact length, counting what
 * was already taken.
 */
#include "transcribe_core/audio/streaming_resampler.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace brevo::transcribe {

namespace {
// Only a request: the buffers are sized from the chunk_frames() that the component reports.
constexpr std::size_t kRequestedChunk = 1024;
constexpr std::size_t kSubChunks = 1;
__extension__ typedef unsigned __int128 u128;
}  // namespace

// Stops at the first zero value. create() and process() rely on this, since input_rate and
// channels serve as divisors there.
std::expected<void, std::string> ResamplerOptions::validate() const {
  if (input_rate == 0) return std::unexpected("audio sample_rate must be greater than 0");
  if (channels == 0) return std::unexpected("audio channels must be greater than 0");
  if (output_rate == 0) return std::unexpected("audio sample_rate must be greater than 0");
  return {};
}

std::string ResamplerOptions::to_string() const {
  return fmt::format("ResamplerOptions(input_rate={}, output_rate={}, channels={}, expected_input_frames={})",
                     input_rate, output_rate, channels, expected_input_frames);
}

std::expected<StreamingResampler, SpeechError> StreamingResampler::create(const ResamplerOptions& options) {
  if (auto valid = options.validate(); !valid) return std::unexpected(SpeechError::general(valid.error()));
  // These names bind by position, so they must follow the member order of ResamplerOptions;
  // swapping the two rates there would still compile.
  const auto [input_rate, output_rate, channels, expected_input_frames] = options;

  StreamingResampler r;
  r.channels_ = channels;
  std::size_t out_per_chunk = 0;
  // With equal rates resampler_ stays empty, and that is what the other methods test to pass
  // samples through.
  if (input_rate != output_rate) {
    auto component = FftResampler::create(input_rate, output_rate, kRequestedChunk, kSubChunks, channels);
    if (!component) return std::unexpected(SpeechError::general("failed to create resampler: " + component.error()));
    out_per_chunk = component->out_frames_per_chunk();
    r.delay_frames_ = component->delay_frames();
    r.scratch_.assign(out_per_chunk * channels, 0.0f);
    r.pending_.reserve(component->chunk_frames() * channels);
    r.resampler_.emplace(std::move(*component));
  }
  // Doubles are precise enough here because this is only a reservation; flush() computes the exact
  // length. The extra chunk leaves room for output that is later trimmed.
  const double expected_out = std::ceil(static_cast<double>(expected_input_frames) * static_cast<double>(output_rate) /
                                        static_cast<double>(input_rate));
  r.output_.reserve((static_cast<std::size_t>(expected_out) + out_per_chunk) * channels);
  return r;
}

std::expected<void, SpeechError> StreamingResampler::process(std::span<const float> samples) {
  if (!resampler_) {
    output_.insert(output_.end(), samples.begin(), samples.end());
    return {};
  }
  // Counts frames, not samples, and a partial frame is lost in the division, so each piece has to
  // hold whole frames.
  input_frames_ += samples.size() / channels_;
  const std::size_t chunk = resampler_->chunk_frames() * channels_;
  // Older samples go first to keep the order. With a chunk of 1024 samples and 1000 pending, a
  // piece of 300 gives 24 to pending_ and leaves 276. pending_ is shorter than a chunk between
  // calls, so the subtraction cannot wrap.
  if (!pending_.empty()) {
    const std::size_t moved = std::min(samples.size(), chunk - pending_.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(moved));
    samples = samples.subspan(moved);
    if (pending_.size() < chunk) return {};
    auto done = resample_chunks(pending_, std::nullopt);
    pending_.clear();
    if (!done) return done;
  }
  // Whole chunks are converted straight from the caller's span, without a copy into pending_.
  while (samples.size() >= chunk) {
    if (auto done = resample_chunks(samples.first(chunk), std::nullopt); !done) return done;
    samples = samples.subspan(chunk);
  }
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  return {};
}

std::vector<float> StreamingResampler::take_output() {
  std::vector<float> out = std::move(output_);
  // A moved-from vector has an unspecified state; clear() makes it empty again. The count below is
  // in samples, and flush() subtracts it from the total.
  output_.clear();
  taken_samples_ += out.size();
  return out;
}

std::expected<std::vector<float>, SpeechError> StreamingResampler::flush() && {
  if (!resampler_) return std::move(output_);
  // ceil(input_frames × out_per_chunk ÷ chunk) in exact integers: the product in doubles can
  // land just above a whole number (44.1 → 48 kHz: 147 frames gave 161, not 160).
  const u128 out_per_chunk = resampler_->out_frames_per_chunk();
  const u128 chunk = resampler_->chunk_frames();
  // Adding chunk - 1 rounds the division up: 4 frames at 1 output per 3 input frames give (4 + 2)
  // / 3 = 2.
  const u128 expected_exact = (static_cast<u128>(input_frames_) * out_per_chunk + chunk - 1) / chunk;
  const std::uint64_t expected = expected_exact > std::numeric_limits<std::uint64_t>::max()
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : static_cast<std::uint64_t>(expected_exact);
  const std::uint64_t wanted = expected * channels_;
  // What the caller still has to receive, in samples: 160 expected stereo frames are 320 samples,
  // so 200 already taken leave 120.
  const std::uint64_t target = wanted > taken_samples_ ? wanted - taken_samples_ : 0;

  if (!pending_.empty()) {
    if (auto done = resample_chunks(pending_, pending_.size() / channels_); !done) {
      return std::unexpected(done.error());
    }
    pending_.clear();
  }
  // Dropping the delay at the start leaves the last real frames inside the component, so empty
  // chunks push them out. The loop counts on such chunks still yielding frames.
  while (output_.size() < target) {
    if (auto done = resample_chunks({}, std::size_t{0}); !done) return std::unexpected(done.error());
  }
  // Cuts the silence converted beyond the exact length.
  output_.resize(static_cast<std::size_t>(target));
  return std::move(output_);
}

// Converts one chunk into scratch_ and appends what lies past the delay. partial_frames is empty
// for a full chunk, and 0 for one that holds no input.
std::expected<void, SpeechError> StreamingResampler::resample_chunks(std::span<const float> samples,
                                                                     std::optional<std::size_t> partial_frames) {
  auto written = resampler_->process(samples, scratch_, partial_frames);
  if (!written) return std::unexpected(SpeechError::general("failed to resample audio: " + written.error()));
  const std::uint64_t m = *written;
  // The delay may span several chunks: with 500 frames to drop and 300 written per call, the first
  // call keeps nothing and the second drops 200 and keeps 100.
  const std::uint64_t skip = std::min(m, delay_frames_);
  delay_frames_ -= skip;
  output_.insert(output_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(skip * channels_),
                 scratch_.begin() + static_cast<std::ptrdiff_t>(m * channels_));
  return {};
}

}  // namespace brevo::transcribe
