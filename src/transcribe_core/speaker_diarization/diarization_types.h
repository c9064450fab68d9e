#pragma once

#include <cstdint>
#include <vector>

namespace brevo::transcribe {

// A stretch of speech cut for one speaker embedding; start_ms < end_ms.
struct EmbeddingWindow {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const EmbeddingWindow&) const = default;
};

// A time span spoken by one speaker (0-based index, numbered in order of first appearance).
struct SpeakerTurn {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint64_t speaker = 0;
  bool operator==(const SpeakerTurn&) const = default;
};

// A kept window with its unit-length speaker embedding.
struct WindowEmbedding {
  std::vector<float> embedding;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

using SpeakerLabels = std::vector<std::uint64_t>;

}  // namespace brevo::transcribe
