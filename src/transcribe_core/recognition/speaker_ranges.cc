/*
 * Attributes speech ranges to speakers by laying them over diarization turns on one millisecond
 * timeline. The functions share no state and return new vectors. ranges_from_pairs takes each
 * range on its own, has split_range_by_speaker_turns sweep a cursor across it and appends the
 * pieces, so pieces of neighbouring ranges are not merged. resolve_range_overlaps is a separate
 * step that ranges_from_pairs does not call.
 */
#include "transcribe_core/recognition/speaker_ranges.h"

#include <algorithm>

namespace brevo::transcribe {

std::optional<std::uint64_t> dominant_speaker(std::uint64_t start_ms, std::uint64_t end_ms,
                                              std::span<const SpeakerTurn> turns) {
  std::optional<std::uint64_t> speaker;
  std::uint64_t best = 0;
  for (const auto& t : turns) {
    const std::uint64_t lo = std::max(start_ms, t.start_ms);
    const std::uint64_t hi = std::min(end_ms, t.end_ms);
    if (hi <= lo) continue;
    // Turns are weighed singly, not summed per speaker: two 300 ms turns of one speaker lose to
    // one 400 ms turn of another.
    if (hi - lo >= best) {
      best = hi - lo;
      speaker = t.speaker;
    }
  }
  return speaker;
}

std::vector<SpeechRange> resolve_range_overlaps(std::span<const SpeechRange> ranges,
                                                std::span<const SpeakerTurn> turns) {
  std::vector<SpeechRange> out(ranges.begin(), ranges.end());
  for (std::size_t j = 1; j < out.size(); ++j) {
    SpeechRange& p = out[j - 1];
    SpeechRange& q = out[j];
    if (q.start_ms >= p.end_ms) continue;
    std::optional<std::uint64_t> cut;
    if (turns.size() >= 2) {
      for (std::size_t i = 1; i < turns.size(); ++i) {
        if (turns[i].speaker != turns[i - 1].speaker && turns[i].start_ms >= q.start_ms &&
            turns[i].start_ms <= p.end_ms) {
          cut = turns[i].start_ms;
          break;
        }
      }
    }
    // p ends after q starts here, so the subtraction cannot wrap. With p ending at 1000, q
    // starting at 600 and no speaker change between them, both meet at 800.
    const std::uint64_t t = cut.value_or(q.start_ms + (p.end_ms - q.start_ms) / 2);
    p.end_ms = t;
    q.start_ms = t;
  }
  return out;
}

std::vector<SpeakerRange> split_range_by_speaker_turns(const SpeechRange& range, std::span<const SpeakerTurn> turns) {
  const std::uint64_t s = range.start_ms, e = range.end_ms;
  std::vector<const SpeakerTurn*> kept;
  for (const auto& t : turns) {
    if (t.end_ms > s && t.start_ms < e) kept.push_back(&t);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const SpeakerTurn* a, const SpeakerTurn* b) {
    return a->start_ms != b->start_ms ? a->start_ms < b->start_ms : a->end_ms < b->end_ms;
  });
  std::vector<SpeakerRange> pieces;
  // Time before the cursor is already assigned. For range 0–1000 with A 200–600 and B 500–900, the
  // sweep gives A 0–600 and B 600–1000.
  std::uint64_t cursor = s;
  std::optional<std::uint64_t> previous;
  auto add = [&](std::optional<std::uint64_t> speaker, std::uint64_t from, std::uint64_t to) {
    if (!pieces.empty() && pieces.back().speaker == speaker && pieces.back().end_ms >= from) {
      pieces.back().end_ms = std::max(pieces.back().end_ms, to);
    } else {
      pieces.push_back({speaker, from, to});
    }
  };
  for (const SpeakerTurn* t : kept) {
    const std::uint64_t a = std::max<std::uint64_t>(t->start_ms, s);
    const std::uint64_t b = std::min<std::uint64_t>(t->end_ms, e);
    if (b <= a) continue;
    const std::uint64_t speaker = t->speaker;
    if (a > cursor) {
      add(previous ? previous : std::optional<std::uint64_t>(speaker), cursor, a);
      cursor = a;
    }
    // Where turns overlap, the earlier one in sort order keeps the shared time; a turn wholly
    // behind the cursor adds nothing and leaves `previous` alone.
    const std::uint64_t from = std::max(a, cursor);
    if (b > from) {
      add(speaker, from, b);
      previous = speaker;
      cursor = b;
    }
    if (cursor >= e) break;
  }
  if (cursor < e) add(previous, cursor, e);
  return pieces;
}

std::vector<SpeakerRange> ranges_from_pairs(std::span<const SpeechRange> ranges, std::span<const SpeakerTurn> turns) {
  std::vector<SpeakerRange> out;
  for (const auto& r : ranges) {
    if (turns.empty()) {
      out.push_back({std::nullopt, r.start_ms, r.end_ms});
      continue;
    }
    auto pieces = split_range_by_speaker_turns(r, turns);
    // Happens only when the range does not end after it starts; dominant_speaker then finds no
    // overlap, so the range is kept without a speaker.
    if (pieces.empty()) {
      out.push_back({dominant_speaker(r.start_ms, r.end_ms, turns), r.start_ms, r.end_ms});
      continue;
    }
    out.insert(out.end(), pieces.begin(), pieces.end());
  }
  return out;
}

}  // namespace brevo::transcribe
