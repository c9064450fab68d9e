#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcribe_core/audio/fft_resampler.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

struct ResamplerOptions {
  std::uint32_t input_rate = 0;
  std::uint32_t output_rate = 0;
  std::uint16_t channels = 1;
  std::size_t expected_input_frames = 0;  // only sizes the output reservation; 0 when unknown

  // Rates and channel count must be above 0; the messages are those of an invalid AudioBuffer.
  std::expected<void, std::string> validate() const;
  // "ResamplerOptions(input_rate=48000, output_rate=16000, channels=1, expected_input_frames=0)"
  std::string to_string() const;
};

// Changes the rate of interleaved audio that arrives in pieces of any length. Over its life,
// n input frames yield exactly ceil(n × out_rate ÷ in_rate) output frames, aligned with the
// input (the component's delay is dropped, the last chunk is completed with silence).
// Owned by one thread at a time.
class StreamingResampler {
 public:
  // Fails with the options' validation text or when no resampler fits the rate pair.
  static std::expected<StreamingResampler, SpeechError> create(const ResamplerOptions& options);

  std::expected<void, SpeechError> process(std::span<const float> samples);
  // Hands out what has been converted so far.
  std::vector<float> take_output();
  // Consumes the resampler and returns the rest of the output.
  std::expected<std::vector<float>, SpeechError> flush() &&;

  std::size_t chunk_frames() const { return resampler_ ? resampler_->chunk_frames() : 0; }
  std::size_t out_frames_per_chunk() const { return resampler_ ? resampler_->out_frames_per_chunk() : 0; }
  std::size_t component_delay() const { return resampler_ ? resampler_->delay_frames() : 0; }

 private:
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

}  // namespace brevo::transcribe
