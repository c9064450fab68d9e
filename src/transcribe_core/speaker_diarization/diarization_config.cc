/*
 * Checks the diarizer's settings, reporting the first zero value that is not allowed, and maps
 * speaker indices to stored numbers.
 */
#include "transcribe_core/speaker_diarization/diarization_config.h"

#include <algorithm>

namespace brevo::transcribe {

std::expected<void, SpeechError> SpeakerDiarizationConfig::validate() const {
  if (window_ms == 0 || hop_ms == 0) {
    return std::unexpected(SpeechError::general("speaker diarization window_ms and hop_ms must be greater than 0"));
  }
  if (fbank_bins == 0) return std::unexpected(SpeechError::general("speaker diarization fbank_bins must be greater than 0"));
  if (sample_rate == 0) return std::unexpected(SpeechError::general("speaker diarization sample_rate must be greater than 0"));
  return {};
}

std::uint8_t stored_speaker_number(std::uint64_t speaker_index) {
  // Clamping before adding one keeps even the largest index from wrapping: 0 gives 1, 14 gives 15
  // and 20 also gives 15.
  return static_cast<std::uint8_t>(std::min(speaker_index, kMaxStoredSpeakers - 1) + 1);
}

}  // namespace brevo::transcribe
