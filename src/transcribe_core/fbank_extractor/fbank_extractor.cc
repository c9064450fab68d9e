/*
 * Turns audio samples into log-mel feature rows. Creating an extractor fixes the frame sizes and
 * precomputes the window, the mel filters and the FFT. Both compute paths scale, dither, remove
 * the mean and pre-emphasise, one over the whole signal and the other inside each frame, then
 * share the same per-frame spectral step. Buffers that change during a computation live in a local
 * Work object, which keeps the extractor itself constant.
 */
#include "transcribe_core/fbank_extractor/fbank_extractor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>

namespace brevo::transcribe {

namespace {

// Brings samples in -1 to 1 to the 16-bit range, so 0.5 becomes 16384. The dither deviation is
// measured on this scale.
constexpr float kScale = 32768.0f;
constexpr float kEnergyFloor = 1e-10f;

// trunc(x) for a non-negative size; negative gives 0, too large saturates.
std::size_t to_size(float x) {
  // The negated test also sends NaN to 0, which a cast to an integer could not handle.
  if (!(x > 0.0f)) return 0;
  if (x >= static_cast<float>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(x);
}

float mel_scale(float hz) { return 1127.0f * std::log(1.0f + hz / 700.0f); }

std::vector<float> make_window(std::size_t n, FbankWindow kind) {
  std::vector<float> w(n);
  // A single point would make the divisor n - 1 below zero.
  if (n == 1) {
    w[0] = 1.0f;
    return w;
  }
  // The cosine is 1 at both ends of the window, where Hamming therefore gives 0.08 and Povey 0.
  const double a = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double c = std::cos(a * static_cast<double>(i));
    w[i] = kind == FbankWindow::Hamming ? static_cast<float>(0.54 - 0.46 * c)
                                        : static_cast<float>(std::pow(0.5 - 0.5 * c, 0.85));
  }
  return w;
}

// The filters share n_mels + 2 evenly spaced mel points from 20 Hz to half the sample rate: filter
// i rises from point i to i + 1 and falls to i + 2. At 16000 Hz with a 512-point FFT, bin k lies
// at k × 31.25 Hz and bins 0 to 255 are used, which leaves out the one at 8000 Hz.
std::vector<MelBin> make_mel_banks(float sample_rate, std::size_t fft_size, std::size_t n_mels) {
  const std::size_t bins = fft_size / 2;
  const float mel_low = mel_scale(20.0f);
  const float mel_high = mel_scale(sample_rate / 2.0f);
  const float delta = (mel_high - mel_low) / static_cast<float>(n_mels + 1);
  std::vector<float> bin_mel(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    bin_mel[k] = mel_scale(static_cast<float>(k) * sample_rate / static_cast<float>(fft_size));
  }
  std::vector<MelBin> banks(n_mels);
  for (std::size_t i = 0; i < n_mels; ++i) {
    const float left = mel_low + static_cast<float>(i) * delta;
    const float centre = mel_low + static_cast<float>(i + 1) * delta;
    const float right = mel_low + static_cast<float>(i + 2) * delta;
    MelBin& bank = banks[i];
    bool started = false;
    for (std::size_t k = 0; k < bins; ++k) {
      const float m = bin_mel[k];
      if (!(m > left && m < right)) {
        if (started) break;  // the triangle's bins are contiguous
        continue;
      }
      if (!started) {
        bank.first_bin = k;
        started = true;
      }
      bank.weights.push_back(m <= centre ? (m - left) / (centre - left) : (right - m) / (right - centre));
    }
    // A filter too narrow to contain a bin gets one zero weight. Its energy is then 0 and its
    // feature the floor, ln(1e-10) or about -23.03.
    if (!started) bank = MelBin{0, {0.0f}};
  }
  return banks;
}

// One generator per thread, seeded at its first use, lets threads that share an extractor add
// noise without a lock.
std::mt19937& thread_generator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

void add_dither(std::span<float> samples, float dither) {
  // The normal distribution needs a positive deviation. Zero adds no noise, so equal input gives
  // equal features.
  if (!(dither > 0.0f)) return;
  std::normal_distribution<float> normal(0.0f, dither);
  auto& gen = thread_generator();
  for (auto& s : samples) s += normal(gen);
}

void remove_mean(std::span<float> samples) {
  if (samples.empty()) return;
  double sum = 0.0;
  for (float s : samples) sum += s;
  const auto mean = static_cast<float>(sum / static_cast<double>(samples.size()));
  for (auto& s : samples) s -= mean;
}

void pre_emphasise(std::span<float> samples, float coeff) {
  if (!(coeff > 0.0f) || samples.empty()) return;
  // Runs backwards so that samples[i - 1] still holds its original value. With 0.97, the pair 10,
  // 20 becomes 0.3, 10.3.
  for (std::size_t i = samples.size() - 1; i > 0; --i) samples[i] -= coeff * samples[i - 1];
  // The first sample has no predecessor and uses itself as one.
  samples[0] -= coeff * samples[0];
}

}  // namespace

// Scratch buffers for one computation, reused from frame to frame.
struct FbankExtractor::Work {
  std::vector<float> frame;  // fft_size values, zero beyond frame_len
  std::vector<std::complex<float>> spectrum;
  RealFft::Scratch scratch;
  std::vector<float> power;

  explicit Work(const FbankExtractor& e)
      : frame(e.fft_->size(), 0.0f),
        spectrum(e.fft_->size() / 2 + 1),
        scratch(e.fft_->make_scratch()),
        power(e.fft_size_ / 2, 0.0f) {}
};

// At 16000 Hz a frame is 400 samples, the shift 160, and the FFT size the next power of two, 512.
std::expected<FbankExtractor, SpeechError> FbankExtractor::create(const FbankOptions& options) {
  if (auto valid = options.validate(); !valid) return std::unexpected(SpeechError::general(valid.error()));
  const float sample_rate = options.sample_rate;
  const std::size_t n_mels = options.n_mels;
  FbankExtractor e;
  e.options_ = options;
  e.frame_len_ = to_size(sample_rate * 0.025f);
  e.frame_shift_ = to_size(sample_rate * 0.01f);
  e.fft_size_ = 1;
  while (e.fft_size_ < e.frame_len_) e.fft_size_ *= 2;
  e.n_mels_ = n_mels;
  e.window_ = make_window(e.frame_len_, options.window);
  e.mel_banks_ = make_mel_banks(sample_rate, e.fft_size_, n_mels);
  e.fft_ = std::make_shared<const RealFft>(std::max<std::size_t>(e.fft_size_, 2));
  return e;
}

std::size_t FbankExtractor::frame_count(std::size_t samples) const {
  // The length test also keeps the unsigned subtraction below from wrapping. With 400 and 160, 559
  // samples give one frame and 560 give two; samples after the last full frame are left out.
  if (samples < frame_len_ || frame_shift_ == 0) return 0;
  return (samples - frame_len_) / frame_shift_ + 1;
}

void FbankExtractor::frame_features(const float* frame, Work& work, std::span<float> out) const {
  // Writes only the first frame_len_ values and relies on the zero padding set up by Work.
  for (std::size_t j = 0; j < frame_len_; ++j) work.frame[j] = frame[j] * window_[j];
  fft_->forward(work.frame.data(), work.spectrum.data(), work.scratch);
  const std::size_t bins = work.power.size();
  for (std::size_t k = 0; k < bins; ++k) work.power[k] = std::norm(work.spectrum[k]);
  for (std::size_t i = 0; i < n_mels_; ++i) {
    const MelBin& bank = mel_banks_[i];
    // Keeps the weights within the power array, whatever run of bins the filter stores.
    const std::size_t n = bank.first_bin < bins ? std::min(bank.weights.size(), bins - bank.first_bin) : 0;
    const float* p = work.power.data() + bank.first_bin;
    float e = 0.0f;
    for (std::size_t j = 0; j < n; ++j) e += bank.weights[j] * p[j];
    // The floor keeps the logarithm finite for silence and for empty filters.
    out[i] = std::log(std::max(e, kEnergyFloor));
  }
}

// Takes the samples by value because it alters them in place. Pre-emphasis runs across the signal,
// so the first sample of a later frame is adjusted by the sample just before that frame.
std::expected<FeatureMatrix, SpeechError> FbankExtractor::compute(std::vector<float> samples) const {
  for (auto& s : samples) s *= kScale;
  add_dither(samples, options_.dither);
  if (samples.size() < frame_len_) {
    return std::unexpected(SpeechError::general("音频太短，无法提取特征"));
  }
  if (remove_dc_offset_) remove_mean(samples);
  pre_emphasise(samples, preemph_coeff_);

  const std::size_t frames = frame_count(samples.size());
  FeatureMatrix features(frames, n_mels_);
  Work work(*this);
  for (std::size_t f = 0; f < frames; ++f) {
    frame_features(samples.data() + f * frame_shift_, work, features.row(f));
  }
  return features;
}

FeatureMatrix FbankExtractor::compute_per_frame(std::span<const float> samples) const {
  const std::size_t frames = frame_count(samples.size());
  FeatureMatrix features(frames, n_mels_);
  if (frames == 0) return features;
  Work work(*this);
  std::vector<float> frame(frame_len_);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* src = samples.data() + f * frame_shift_;
    // Frames overlap, so each is preprocessed in a copy; working in place would feed altered
    // samples to the next frame.
    for (std::size_t j = 0; j < frame.size(); ++j) frame[j] = src[j] * kScale;
    add_dither(frame, options_.dither);
    if (remove_dc_offset_) remove_mean(frame);
    pre_emphasise(frame, preemph_coeff_);
    frame_features(frame.data(), work, features.row(f));
  }
  return features;
}

// Silence and an empty frame both give -200 dB, and a constant level of 1 gives 0 dB.
float frame_energy_db(std::span<const float> frame) {
  double sum = 0.0;
  for (float s : frame) sum += static_cast<double>(s) * s;
  const double mean = frame.empty() ? 0.0 : sum / static_cast<double>(frame.size());
  return static_cast<float>(20.0 * std::log10(std::sqrt(mean) + 1e-10));
}

}  // namespace brevo::transcribe
