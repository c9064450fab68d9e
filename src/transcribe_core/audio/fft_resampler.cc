#include "transcribe_core/audio/fft_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include <fmt/format.h>

namespace brevo::transcribe {

namespace {

// Longest output chunk accepted: guards against absurd rate pairs exhausting memory.
constexpr std::size_t kMaxChunkFrames = std::size_t{1} << 22;

bool is_smooth(std::size_t n) {
  for (std::size_t p : {2u, 3u, 5u}) {
    while (n % p == 0) n /= p;
  }
  return n == 1;
}

// The sizes of the two transforms: they span the same stretch of time (fft_in / in_step =
// fft_out / out_step) and must hold a whole chunk convolved with the filter. Sizes made of the
// factors 2, 3 and 5 are much faster, so a slightly longer one of those is preferred.
std::pair<std::size_t, std::size_t> transform_sizes(std::size_t in_step, std::size_t out_step, std::size_t min_in) {
  const std::size_t first = (min_in + in_step - 1) / in_step;
  auto usable = [&](std::size_t m) { return (m * in_step) % 2 == 0 && (m * out_step) % 2 == 0; };
  for (std::size_t m = first; m <= first * 5 / 4 + 2; ++m) {
    if (usable(m) && is_smooth(m * in_step) && is_smooth(m * out_step)) {
      return {m * in_step, m * out_step};
    }
  }
  std::size_t m = first;
  while (!usable(m)) ++m;
  return {m * in_step, m * out_step};
}

// 4-term Blackman-Harris window value at x ∈ [0, 1]; sidelobes near −92 dB.
double blackman_harris(double x) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double w = 2.0 * std::numbers::pi * x;
  return a0 - a1 * std::cos(w) + a2 * std::cos(2 * w) - a3 * std::cos(3 * w);
}

}  // namespace

std::expected<FftResampler, std::string> FftResampler::create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                              std::size_t requested_chunk, std::size_t sub_chunks,
                                                              std::size_t channels) {
  if (in_rate == 0 || out_rate == 0) return std::unexpected("sample rates must be greater than 0");
  if (channels == 0) return std::unexpected("channel count must be greater than 0");
  if (requested_chunk == 0 || sub_chunks != 1) {
    return std::unexpected(fmt::format("unsupported chunking: chunk {} sub-chunks {}", requested_chunk, sub_chunks));
  }
  const std::size_t g = std::gcd(in_rate, out_rate);
  const std::size_t in_step = in_rate / g;
  const std::size_t out_step = out_rate / g;
  const std::size_t k = std::max<std::size_t>(1, (requested_chunk + in_step - 1) / in_step);
  if (k * out_step > kMaxChunkFrames || k * in_step > kMaxChunkFrames) {
    return std::unexpected(fmt::format("resampling ratio {}/{} needs chunks that are too long", out_rate, in_rate));
  }

  FftResampler r;
  r.channels_ = channels;
  r.chunk_in_ = k * in_step;
  r.chunk_out_ = k * out_step;

  // The filter's centre, in input samples, lands on the output delay.
  const double centre =
      static_cast<double>(r.chunk_out_ / 2) * static_cast<double>(in_step) / static_cast<double>(out_step);
  const std::size_t taps = static_cast<std::size_t>(std::floor(2.0 * centre)) + 1;
  std::tie(r.fft_in_, r.fft_out_) = transform_sizes(in_step, out_step, r.chunk_in_ + taps - 1);
  r.bins_ = std::min(r.fft_in_, r.fft_out_) / 2;  // the smaller Nyquist bin stays empty

  // Cut-off just below the lower Nyquist frequency, as a fraction of the input rate; the
  // transition band of a filter this long is a few hundred hertz at most.
  const double nyquist = 0.5 * static_cast<double>(std::min(in_rate, out_rate)) / in_rate;
  const double transition = 4.0 / static_cast<double>(taps);
  const double cutoff = std::max(nyquist - transition, nyquist * 0.5);
  std::vector<float> h(r.fft_in_, 0.0f);
  const double span = 2.0 * centre;
  for (std::size_t n = 0; n < taps; ++n) {
    const double t = static_cast<double>(n) - centre;
    const double sinc =
        t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
    const double window = span > 0.0 ? blackman_harris(static_cast<double>(n) / span) : 1.0;
    h[n] = static_cast<float>(sinc * window);
  }
  // Normalise DC gain to 1 and fold in the 1/fft_in of the round trip.
  const double dc = std::accumulate(h.begin(), h.end(), 0.0);
  const double scale = (dc != 0.0 ? 1.0 / dc : 1.0) / static_cast<double>(r.fft_in_);
  for (auto& v : h) v = static_cast<float>(v * scale);

  r.forward_ = RealFft(r.fft_in_);
  r.inverse_ = RealFft(r.fft_out_);
  r.forward_scratch_ = r.forward_.make_scratch();
  r.inverse_scratch_ = r.inverse_.make_scratch();
  r.filter_.resize(r.fft_in_ / 2 + 1);
  r.forward_.forward(h.data(), r.filter_.data(), r.forward_scratch_);
  r.time_in_.assign(r.fft_in_, 0.0f);
  r.spectrum_.assign(r.fft_in_ / 2 + 1, {});
  r.out_spectrum_.assign(r.fft_out_ / 2 + 1, {});
  r.time_out_.assign(r.fft_out_, 0.0f);
  r.overlap_.assign(channels, std::vector<float>(r.fft_out_ - r.chunk_out_, 0.0f));
  return r;
}

std::expected<std::size_t, std::string> FftResampler::process(std::span<const float> input, std::span<float> output,
                                                              std::optional<std::size_t> partial) {
  const std::size_t frames = partial.value_or(chunk_in_);
  if (frames > chunk_in_) {
    return std::unexpected(fmt::format("partial length {} exceeds the chunk of {} frames", frames, chunk_in_));
  }
  if (input.size() < frames * channels_) {
    return std::unexpected(fmt::format("input holds {} frames, {} needed", input.size() / channels_, frames));
  }
  if (output.size() < chunk_out_ * channels_) {
    return std::unexpected(
        fmt::format("output has room for {} frames, {} needed", output.size() / channels_, chunk_out_));
  }
  const std::size_t keep = fft_out_ - chunk_out_;
  for (std::size_t c = 0; c < channels_; ++c) {
    std::fill(time_in_.begin(), time_in_.end(), 0.0f);
    for (std::size_t f = 0; f < frames; ++f) time_in_[f] = input[f * channels_ + c];
    forward_.forward(time_in_.data(), spectrum_.data(), forward_scratch_);
    std::fill(out_spectrum_.begin(), out_spectrum_.end(), std::complex<float>{});
    for (std::size_t b = 0; b < bins_; ++b) out_spectrum_[b] = spectrum_[b] * filter_[b];
    inverse_.inverse(out_spectrum_.data(), time_out_.data(), inverse_scratch_);

    auto& tail = overlap_[c];
    for (std::size_t j = 0; j < keep; ++j) time_out_[j] += tail[j];
    for (std::size_t j = 0; j < chunk_out_; ++j) output[j * channels_ + c] = time_out_[j];
    std::copy(time_out_.begin() + static_cast<std::ptrdiff_t>(chunk_out_), time_out_.end(), tail.begin());
  }
  return chunk_out_;
}

}  // namespace brevo::transcribe
