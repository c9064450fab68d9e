#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevo::transcribe {

// How the SenseVoice recogniser is set up beyond its model files.
struct SenseVoiceOptions {
  float dither = 0.0f;                  // fbank dither
  std::optional<int> intra_op_threads;  // unset: physical cores, at most 4

  std::expected<void, std::string> validate() const;
  // "SenseVoiceOptions(dither=0, intra_op_threads=auto)"
  std::string to_string() const;
};

// The most samples one call takes (25 s at 16 kHz).
inline constexpr std::size_t kSenseVoiceMaxSamples = 400000;
// Output frames that never carry a token.
inline constexpr std::size_t kSenseVoiceSkippedFrames = 4;
// The "textnorm" input of every call.
inline constexpr std::int32_t kSenseVoiceTextNorm = 14;

// The model's language id for a recognition language code: zh 3, en 4, yue 7, ja 11, ko 12,
// anything else ("auto" included) 0.
std::int32_t sense_voice_language_id(std::string_view language);

}  // namespace brevo::transcribe
