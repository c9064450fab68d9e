#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "transcribe_core/audio/fft_resampler.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// Changes the rate of interleaved audio that arrives in pieces of any length. Over its life,
// n input frames yield exactly ceil(n × out_rate ÷ in_rate) output frames, aligned with the
// input (the component's delay is dropped, the last chunk is completed with silence).
// Owned by one thread at a time.
class StreamingResampler {
 public:
  std::expected<void, SpeechError> process(std::span<const float> samples);
  // Hands out what has been converted so far.
  std::vector<float> take_output();
  // Consumes the resampler and returns the rest of the output.
  std::expected<std::vector<float>, SpeechError> flush() &&;

  std::size_t chunk_frames() const { return resampler_ ? resampler_->chunk_frames() : 0; }
  std::size_t out_frames_per_chunk() const { return resampler_ ? resampler_->out_frames_per_chunk() : 0; }
  std::size_t component_delay() const { return resampler_ ? resampler_->delay_frames() : 0; }

 private:
  friend std::expected<StreamingResampler, SpeechError> streaming_resampler_new(
      std::uint32_t, std::uint32_t, std::uint16_t, std::size_t);
  StreamingResampler() = default;

  std::expected<void, SpeechError> resample_chunks(std::span<const float> samples,
                                                   std::optional<std::size_t> partial_frames);

  std::vector<float> pending_;
  std::vector<float> scratch_;
  std::vector<float> output_;
  std::optional<FftResampler> resampler_;
  std::size_t channels_ = 1;
  std::uint64_t taken_samples_ = 0;
  std::uint64_t input_frames_ = 0;
  std::uint64_t delay_frames_ = 0;
};

// expected_input_frames only sizes the output reservation; 0 when unknown.
std::expected<StreamingResampler, SpeechError> streaming_resampler_new(
    std::uint32_t input_rate, std::uint32_t output_rate, std::uint16_t channels,
    std::size_t expected_input_frames);

}  // namespace brevo::transcribe
