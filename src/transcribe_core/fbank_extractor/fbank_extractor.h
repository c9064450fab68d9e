#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "transcribe_core/audio/real_fft.h"
#include "transcribe_core/fbank_extractor/fbank_options.h"
#include "transcribe_core/fbank_extractor/feature_matrix.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// One triangular mel filter, stored as its non-zero run of FFT bins.
struct MelBin {
  std::size_t first_bin = 0;
  std::vector<float> weights;
};

// Kaldi-style log-mel filterbank: 25 ms frames, 10 ms shift, pre-emphasis 0.97, DC removal,
// natural log of the mel energies floored at 1e-10. Immutable after construction and safe to
// share between threads.
class FbankExtractor {
 public:
  // Fails with the options' validation text.
  static std::expected<FbankExtractor, SpeechError> create(const FbankOptions& options);

  // Whole-signal preprocessing (dither, DC removal and pre-emphasis across the signal); fails
  // with "音频太短，无法提取特征" below one frame.
  std::expected<FeatureMatrix, SpeechError> compute(std::vector<float> samples) const;
  // Each frame preprocessed on its own, so frame f depends only on its own samples.
  FeatureMatrix compute_per_frame(std::span<const float> samples) const;

  const FbankOptions& options() const { return options_; }
  std::size_t frame_len() const { return frame_len_; }
  std::size_t frame_shift() const { return frame_shift_; }
  std::size_t fft_size() const { return fft_size_; }
  std::size_t n_mels() const { return n_mels_; }
  float dither() const { return options_.dither; }
  FbankWindow window_kind() const { return options_.window; }
  const std::vector<float>& window() const { return window_; }
  const std::vector<MelBin>& mel_banks() const { return mel_banks_; }

  // Frames in a signal of `samples` samples (0 when shorter than one frame).
  std::size_t frame_count(std::size_t samples) const;

 private:
  FbankExtractor() = default;

  // Window, FFT, power, mel and log for one preprocessed frame into `out`.
  struct Work;
  void frame_features(const float* frame, Work& work, std::span<float> out) const;

  std::size_t frame_len_ = 0;
  std::size_t frame_shift_ = 0;
  std::size_t fft_size_ = 1;
  std::size_t n_mels_ = 0;
  FbankOptions options_;
  float preemph_coeff_ = 0.97f;
  bool remove_dc_offset_ = true;
  std::vector<float> window_;
  std::vector<MelBin> mel_banks_;
  std::shared_ptr<const RealFft> fft_;
};

// 20·log10(rms + 1e-10) of unscaled samples.
float frame_energy_db(std::span<const float> frame);

}  // namespace brevo::transcribe
