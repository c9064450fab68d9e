/*
 * Checks and prints the SenseVoice options, and turns language codes into the numbers the model
 * takes.
 */
#include "transcribe_core/engines/sense_voice/sense_voice_config.h"

#include <cmath>

#include <fmt/format.h>

namespace brevo::transcribe {

std::expected<void, std::string> SenseVoiceOptions::validate() const {
  // NaN < 0 is false, so the sign test alone would let NaN through; isfinite catches it.
  if (!std::isfinite(dither) || dither < 0.0f)
    return std::unexpected(fmt::format("dither must be finite and not negative, got {}", dither));
  if (intra_op_threads && *intra_op_threads < 1) {
    return std::unexpected(fmt::format("intra_op_threads must be at least 1, got {}", *intra_op_threads));
  }
  return {};
}

std::string SenseVoiceOptions::to_string() const {
  return fmt::format("SenseVoiceOptions(dither={}, intra_op_threads={})", dither,
                     intra_op_threads ? std::to_string(*intra_op_threads) : std::string("auto"));
}

// The match is exact and case-sensitive: "ZH" and "zh-CN" give 0, just as an empty code does.
std::int32_t sense_voice_language_id(std::string_view language) {
  if (language == "zh") return 3;
  if (language == "en") return 4;
  if (language == "yue") return 7;
  if (language == "ja") return 11;
  if (language == "ko") return 12;
  return 0;
}

}  // namespace brevo::transcribe
