#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcribe_core/audio/real_fft.h"

namespace brevo::transcribe {

// Synchronous band-limited FFT resampler with a fixed input chunk (overlap-add). Each call takes
// exactly chunk_frames() input frames and gives out_frames_per_chunk() output frames; the
// output lags the input by delay_frames() output frames. The low-pass is a windowed sinc whose
// centre sits exactly on that delay, so timing is preserved once the delay is dropped.
class FftResampler {
 public:
  // chunk_frames = smallest multiple of in_rate/g that is at least `requested_chunk`.
  static std::expected<FftResampler, std::string> create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                         std::size_t requested_chunk, std::size_t sub_chunks,
                                                         std::size_t channels);

  std::size_t chunk_frames() const { return chunk_in_; }
  std::size_t out_frames_per_chunk() const { return chunk_out_; }
  std::size_t delay_frames() const { return chunk_out_ / 2; }
  std::size_t channels() const { return channels_; }

  // `input` is interleaved. Without `partial` it must hold a whole chunk; with it, only the first
  // `partial` frames are real and the rest of the chunk is silence. `output` must have room for
  // a whole chunk of output. Returns the output frames written.
  std::expected<std::size_t, std::string> process(std::span<const float> input, std::span<float> output,
                                                  std::optional<std::size_t> partial);

 private:
  FftResampler() = default;

  std::size_t channels_ = 1;
  std::size_t chunk_in_ = 0;
  std::size_t chunk_out_ = 0;
  std::size_t fft_in_ = 0;
  std::size_t fft_out_ = 0;
  std::size_t bins_ = 0;  // bins carried from the input spectrum to the output one
  RealFft forward_{2};
  RealFft inverse_{2};
  RealFft::Scratch forward_scratch_;
  RealFft::Scratch inverse_scratch_;
  std::vector<std::complex<float>> filter_;        // filter spectrum, scaled for the transforms
  std::vector<float> time_in_;                     // fft_in_ values
  std::vector<std::complex<float>> spectrum_;      // fft_in_/2 + 1 values
  std::vector<std::complex<float>> out_spectrum_;  // fft_out_/2 + 1 values
  std::vector<float> time_out_;                    // fft_out_ values
  std::vector<std::vector<float>> overlap_;        // per channel, fft_out_ − chunk_out_ values
};

}  // namespace brevo::transcribe
