#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/engines/speaker_diarization.h"

namespace brevo::transcribe {

// A speech range with the speaker it is attributed to.
struct SpeakerRange {
  std::optional<std::uint64_t> speaker;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  bool operator==(const SpeakerRange&) const = default;
};

// The ranges made disjoint, same count and order: where a range starts before the previous
// one ends, both meet at the first speaker change inside the overlap, else at its middle.
std::vector<SpeechRange> resolve_range_overlaps(std::span<const SpeechRange> ranges,
                                                std::span<const SpeakerTurn> turns);

// The ranges cut along the speaker turns, one after the other; without turns one piece each
// with no speaker.
std::vector<SpeakerRange> ranges_from_pairs(std::span<const SpeechRange> ranges, std::span<const SpeakerTurn> turns);

// One range cut along the turns that overlap it: gaps go to the previous speaker (to the next
// turn's when none precedes), the tail to the last; touching pieces of one speaker merge.
std::vector<SpeakerRange> split_range_by_speaker_turns(const SpeechRange& range, std::span<const SpeakerTurn> turns);

// The speaker of the turn overlapping [start, end) the most (the later turn on a tie); none
// when no turn overlaps.
std::optional<std::uint64_t> dominant_speaker(std::uint64_t start_ms, std::uint64_t end_ms,
                                              std::span<const SpeakerTurn> turns);

}  // namespace brevo::transcribe
