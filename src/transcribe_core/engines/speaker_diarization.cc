/*
 * Checks and prints the diarization settings and derives the filterbank options from them.
 */
#include "transcribe_core/engines/speaker_diarization.h"

#include <fmt/format.h>

namespace brevo::transcribe {

namespace {

// Prints an unset value as "none", which keeps it distinct from a set value of 0.
template <class T>
std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

}  // namespace

std::expected<void, std::string> SpeakerDiarizationConfig::validate() const {
  // These fields are unsigned, so zero is the one value to refuse. Fields not tested in this
  // method, such as max_speakers and the thresholds, pass with whatever they hold.
  if (window_ms == 0 || hop_ms == 0) {
    return std::unexpected("speaker diarization window_ms and hop_ms must be greater than 0");
  }
  if (fbank_bins == 0) return std::unexpected("speaker diarization fbank_bins must be greater than 0");
  if (sample_rate == 0) return std::unexpected("speaker diarization sample_rate must be greater than 0");
  return {};
}

std::string SpeakerDiarizationConfig::to_string() const {
  // Values are matched to names by position alone; swapping two arguments still compiles but
  // prints them under the wrong names.
  return fmt::format(
      "SpeakerDiarizationConfig(num_speakers={}, input_name={}, output_name={}, merge_threshold={}, window_ms={}, "
      "hop_ms={}, min_window_ms={}, turn_merge_gap={}, range_padding_ms={}, region_merge_gap={}, fbank_bins={}, "
      "max_speakers={}, min_cluster_size={}, sample_rate={}, min_rms={}, ahc_threshold={})",
      optional_text(num_speakers), input_name, output_name, optional_text(merge_threshold), window_ms, hop_ms,
      min_window_ms, turn_merge_gap, range_padding_ms, region_merge_gap, fbank_bins, max_speakers, min_cluster_size,
      sample_rate, min_rms, ahc_threshold);
}

// Zero dither adds no noise, so the same audio gives the same features on each run. The window is
// Povey here, unlike the Hamming window SenseVoice uses, so the two option sets are not
// interchangeable.
FbankOptions SpeakerDiarizationConfig::fbank_options() const {
  return FbankOptions{.sample_rate = static_cast<float>(sample_rate),
                      .n_mels = static_cast<std::size_t>(fbank_bins),
                      .dither = 0.0f,
                      .window = FbankWindow::Povey};
}

}  // namespace brevo::transcribe
