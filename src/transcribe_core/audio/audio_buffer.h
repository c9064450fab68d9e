#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// The audio format a model or stage requires.
struct AudioSpec {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;

  bool operator==(const AudioSpec&) const = default;
};

// "AudioSpec { sample_rate: 16000, channels: 1 }"
std::string debug_string(const AudioSpec& spec);

// Interleaved float samples with their format. Buffers made by audio_buffer_from_interleaved
// always have a rate and channel count above 0 and whole frames only.
struct AudioBuffer {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;

  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  AudioSpec spec() const { return {sample_rate, channels}; }
};

std::expected<AudioBuffer, SpeechError> audio_buffer_from_interleaved(std::vector<float> samples,
                                                                      std::uint32_t sample_rate,
                                                                      std::uint16_t channels);

double audio_duration_seconds(const AudioBuffer& buffer);
std::uint64_t audio_duration_ms(const AudioBuffer& buffer);

// Either the input itself (already in the target format: no copy) or a new buffer.
class ConvertedAudio {
 public:
  static ConvertedAudio borrowed(const AudioBuffer& input) { return ConvertedAudio(&input); }
  static ConvertedAudio owned(AudioBuffer buffer) { return ConvertedAudio(std::move(buffer)); }

  bool is_borrowed() const { return std::holds_alternative<const AudioBuffer*>(value_); }
  const AudioBuffer& get() const {
    if (auto p = std::get_if<const AudioBuffer*>(&value_)) return **p;
    return std::get<AudioBuffer>(value_);
  }
  const AudioBuffer& operator*() const { return get(); }
  const AudioBuffer* operator->() const { return &get(); }

 private:
  explicit ConvertedAudio(const AudioBuffer* input) : value_(input) {}
  explicit ConvertedAudio(AudioBuffer&& buffer) : value_(std::move(buffer)) {}
  std::variant<const AudioBuffer*, AudioBuffer> value_;
};

// Mixes channels (through mono) and resamples; the result must not outlive `buffer`.
std::expected<ConvertedAudio, SpeechError> convert_audio_to_spec(const AudioBuffer& buffer, AudioSpec target);

// The frames of [start_ms, end_ms), clipped to the buffer.
std::expected<AudioBuffer, SpeechError> slice_audio_ms(const AudioBuffer& buffer, std::uint64_t start_ms,
                                                       std::uint64_t end_ms);

}  // namespace brevo::transcribe
