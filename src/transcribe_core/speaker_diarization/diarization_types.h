#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "transcribe_core/engines/speaker_diarization.h"

namespace brevo::transcribe {

// A stretch of speech cut for one speaker embedding; start_ms < end_ms.
struct EmbeddingWindow {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const EmbeddingWindow&) const = default;
};

// A kept window with its unit-length speaker embedding.
struct WindowEmbedding {
  std::vector<float> embedding;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

using SpeakerLabels = std::vector<std::uint64_t>;

// Speaker numbers the transcript store accepts: 1 to 15.
inline constexpr std::uint64_t kMaxStoredSpeakers = 15;

// The store's 1-based speaker number of a turn's 0-based speaker index. Clustering keeps
// indices below kMaxStoredSpeakers; anything above is clamped rather than refused.
inline std::uint8_t stored_speaker_number(std::uint64_t speaker_index) {
  return static_cast<std::uint8_t>(std::min(speaker_index, kMaxStoredSpeakers - 1) + 1);
}

}  // namespace brevo::transcribe
