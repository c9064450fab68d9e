/*
 * Checks and describes the settings of a Paraformer recogniser. Validation stops at the first bad
 * value, and the language alone decides the engine name.
 */
#include "transcribe_core/engines/paraformer/paraformer_config.h"

#include <cmath>

#include <fmt/format.h>

namespace brevo::transcribe {

std::expected<void, std::string> ParaformerOptions::validate() const {
  // The finiteness test is needed besides the comparison: NaN < 0 is false, so NaN would otherwise
  // pass, as would positive infinity.
  if (!std::isfinite(dither) || dither < 0.0f)
    return std::unexpected(fmt::format("dither must be finite and not negative, got {}", dither));
  // Unset threads pass; the count is then chosen when the model is loaded.
  if (intra_op_threads && *intra_op_threads < 1) {
    return std::unexpected(fmt::format("intra_op_threads must be at least 1, got {}", *intra_op_threads));
  }
  return {};
}

std::string ParaformerOptions::to_string() const {
  return fmt::format("ParaformerOptions(language={}, dither={}, intra_op_threads={})",
                     language == ParaformerLanguage::Chinese ? "Chinese" : "English", dither,
                     intra_op_threads ? std::to_string(*intra_op_threads) : std::string("auto"));
}

std::string_view ParaformerOptions::engine_name() const {
  return language == ParaformerLanguage::Chinese ? "ParaformerChineseEngine" : "ParaformerEnglishEngine";
}

}  // namespace brevo::transcribe
