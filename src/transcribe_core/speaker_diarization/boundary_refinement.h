#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/engines/progress.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"
#include "transcribe_core/speaker_diarization/speaker_embeddings.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// Consecutive speaker changes whose probe spans overlap, refined together. Covers the turns
// first_turn … first_turn + boundary_count.
struct BoundaryGroup {
  std::size_t first_turn = 0;
  std::size_t boundary_count = 0;
  std::uint64_t probe_start_ms = 0;
  std::uint64_t probe_end_ms = 0;
  bool operator==(const BoundaryGroup&) const = default;
};

inline constexpr std::uint64_t kProbeStepMs = 200;
inline constexpr std::uint64_t kProbeHalfWidthMs = 375;
inline constexpr std::size_t kProbeFrames = 73;  // 750 ms of 25 ms frames every 10 ms

// Speaker changes between touching turns, grouped when their spans (± radius) overlap.
std::vector<BoundaryGroup> collect_boundary_groups(std::span<const SpeakerTurn> turns, std::uint64_t radius);

// The best left-to-right walk of probes (rows) through the group's turns (columns): for each
// boundary, the first probe of the turn on its right; nothing when it cannot be aligned.
std::optional<std::vector<std::size_t>> align_boundaries_dp(const std::vector<std::vector<float>>& scores);

struct RefinementCounts {
  std::size_t groups = 0;
  std::size_t probes = 0;
  std::size_t moved = 0;
  std::chrono::nanoseconds elapsed{0};
};

// Moves every speaker change to where the voice changes: probes every 200 ms around it are
// embedded and scored against the speakers' centroids. Fails only on a model or progress error.
std::expected<RefinementCounts, SpeechError> refine_boundaries(
    std::vector<SpeakerTurn>& turns, std::span<const WindowEmbedding> items, std::span<const std::uint64_t> labels,
    const AudioBuffer& audio, const FbankExtractor& extractor, const CampplusModel& model, std::uint64_t radius,
    const ProgressCallback& progress);

}  // namespace brevo::transcribe
