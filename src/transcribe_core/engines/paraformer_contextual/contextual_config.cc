/*
 * Checks and describes the contextual model's settings, reporting the first bad value. The two
 * thread counts differ: the main model's may be unset, the encoder's always needs a number.
 */
#include "transcribe_core/engines/paraformer_contextual/contextual_config.h"

#include <cmath>

#include <fmt/format.h>

namespace brevo::transcribe {

std::expected<void, std::string> ContextualOptions::validate() const {
  // NaN fails every comparison, so only the finiteness test catches it.
  if (!std::isfinite(dither) || dither < 0.0f)
    return std::unexpected(fmt::format("dither must be finite and not negative, got {}", dither));
  if (intra_op_threads && *intra_op_threads < 1) {
    return std::unexpected(fmt::format("intra_op_threads must be at least 1, got {}", *intra_op_threads));
  }
  if (hotword_encoder_threads < 1) {
    return std::unexpected(fmt::format("hotword_encoder_threads must be at least 1, got {}", hotword_encoder_threads));
  }
  return {};
}

// The hot words are left out of the text.
std::string ContextualOptions::to_string() const {
  return fmt::format("ContextualOptions(dither={}, intra_op_threads={}, hotword_encoder_threads={})", dither,
                     intra_op_threads ? std::to_string(*intra_op_threads) : std::string("auto"),
                     hotword_encoder_threads);
}

}  // namespace brevo::transcribe
