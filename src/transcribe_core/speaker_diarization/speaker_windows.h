#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"

namespace brevo::transcribe {

// Pads and clips the speech ranges, joins them into regions and cuts each region into
// overlapping windows of window_ms every hop_ms.
std::vector<EmbeddingWindow> build_embedding_windows(std::span<const SpeechRange> ranges,
                                                     std::uint64_t audio_duration_ms,
                                                     const SpeakerDiarizationConfig& config);

// Labelled windows back into turns: neighbours within `merge_gap` share the midpoint between
// their centres as boundary, and touching turns of one speaker are joined.
std::vector<SpeakerTurn> windows_to_speaker_turns(std::span<const EmbeddingWindow> windows,
                                                  std::span<const std::uint64_t> speakers, std::uint64_t merge_gap);

}  // namespace brevo::transcribe
