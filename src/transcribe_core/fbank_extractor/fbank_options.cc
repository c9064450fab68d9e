/*
 * Checks filterbank options and formats them as text. Validation stops at the first bad field and
 * returns its message, which FbankExtractor::create passes on as its own error.
 */
#include "transcribe_core/fbank_extractor/fbank_options.h"

#include <cmath>

#include <fmt/format.h>

namespace brevo::transcribe {

std::string_view display_name(FbankWindow window) { return window == FbankWindow::Hamming ? "Hamming" : "Povey"; }

std::expected<void, std::string> FbankOptions::validate() const {
  // Combining isfinite with a negated comparison turns away NaN and infinity as well as low rates;
  // exactly 100 passes.
  if (!(std::isfinite(sample_rate) && sample_rate >= 100.0f)) {
    return std::unexpected(fmt::format("fbank sample_rate must be at least 100 Hz, got {}", sample_rate));
  }
  if (n_mels == 0) return std::unexpected("fbank n_mels must be greater than 0");
  if (!(std::isfinite(dither) && dither >= 0.0f)) {
    return std::unexpected(fmt::format("fbank dither must be a finite value of at least 0, got {}", dither));
  }
  return {};
}

std::string FbankOptions::to_string() const {
  return fmt::format("FbankOptions(sample_rate={}, n_mels={}, dither={}, window={})", sample_rate, n_mels, dither,
                     display_name(window));
}

}  // namespace brevo::transcribe
