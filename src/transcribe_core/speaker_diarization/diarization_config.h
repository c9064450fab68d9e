#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// Settings of the CAM++ diarizer, all times in milliseconds. The program always uses the
// defaults; tests and tools may change them.
struct SpeakerDiarizationConfig {
  std::optional<std::uint64_t> num_speakers;  // fixed count; none lets clustering choose
  std::string input_name = "feature";
  std::string output_name = "embedding";
  std::optional<float> merge_threshold = 0.8f;  // centroid cosine at which clusters merge
  std::uint64_t window_ms = 1500;
  std::uint64_t hop_ms = 1000;  // also the probe radius of boundary refinement
  std::uint64_t min_window_ms = 750;
  std::uint64_t turn_merge_gap = 0;
  std::uint64_t range_padding_ms = 0;
  std::uint64_t region_merge_gap = 0;
  std::uint64_t fbank_bins = 80;
  std::uint64_t max_speakers = 15;
  std::uint64_t min_cluster_size = 4;  // clusters of at most this many windows are dissolved
  std::uint32_t sample_rate = 16000;
  float min_rms = 0.0001f;
  float ahc_threshold = 0.4f;
  // ONNX Runtime intra-operation threads of the CAM++ session (0: the runtime's default).
  int intra_op_threads = 0;

  // The checks made before any model file is touched.
  std::expected<void, SpeechError> validate() const;
};

// Speaker numbers the transcript store accepts: 1 to 15.
inline constexpr std::uint64_t kMaxStoredSpeakers = 15;

// The store's 1-based speaker number of a 0-based speaker index (clustering keeps indices
// below kMaxStoredSpeakers; anything above is clamped rather than refused).
std::uint8_t stored_speaker_number(std::uint64_t speaker_index);

}  // namespace brevo::transcribe
