/*
 * Cuts padded and merged speech into windows for embedding, and turns labelled windows back into
 * speaker turns. The two halves share no state, only the window list: the second compares a window
 * just with its direct neighbours, so it needs the time order in which the first yields them.
 * Times are unsigned milliseconds over half-open intervals, which is why sums and differences are
 * guarded against wrapping.
 */
#include "transcribe_core/speaker_diarization/speaker_windows.h"

#include <algorithm>
#include <limits>

#include "transcribe_core/speaker_diarization/saturating.h"

namespace brevo::transcribe {

namespace {

std::uint64_t centre(const EmbeddingWindow& w) {
  // Written to avoid overflow of start + end near the top of the range.
  return w.start_ms / 2 + w.end_ms / 2 + (w.start_ms % 2 + w.end_ms % 2) / 2;
}

// Floor of the mean without forming a + b: 3 and 5 give 1 + 2 + 1 = 4.
std::uint64_t midpoint(std::uint64_t a, std::uint64_t b) { return a / 2 + b / 2 + (a % 2 + b % 2) / 2; }

}  // namespace

std::vector<EmbeddingWindow> build_embedding_windows(std::span<const SpeechRange> ranges,
                                                     std::uint64_t audio_duration_ms,
                                                     const SpeakerDiarizationConfig& config) {
  std::vector<EmbeddingWindow> spans;
  for (const auto& r : ranges) {
    if (r.start_ms >= r.end_ms) continue;
    // A plain subtraction would wrap near zero: start 50 with padding 200 must give 0.
    const std::uint64_t start = r.start_ms > config.range_padding_ms ? r.start_ms - config.range_padding_ms : 0;
    const std::uint64_t end = std::min(saturating_add(r.end_ms, config.range_padding_ms), audio_duration_ms);
    if (start < end) spans.push_back({start, end});
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const EmbeddingWindow& a, const EmbeddingWindow& b) { return a.start_ms < b.start_ms; });

  std::vector<EmbeddingWindow> regions;
  for (const auto& s : spans) {
    // Starts are sorted, so only the last region can take the span. The maximum below keeps a
    // nested span from pulling the region's end back.
    if (!regions.empty() && saturating_add(regions.back().end_ms, config.region_merge_gap) >= s.start_ms) {
      regions.back().end_ms = std::max(regions.back().end_ms, s.end_ms);
    } else {
      regions.push_back(s);
    }
  }

  std::vector<EmbeddingWindow> windows;
  for (const auto& [s, e] : regions) {
    const std::uint64_t length = e - s;
    if (length < config.min_window_ms) continue;
    if (length <= config.window_ms) {
      windows.push_back({s, e});
      continue;
    }
    // Needs hop_ms above zero to advance. With window 1500, hop 750 and minimum 500, region 0–3200
    // gives starts 0, 750, 1500 and a last window 2250–3200; stopping there avoids shorter tails
    // inside it.
    for (std::uint64_t t = s; t < e;) {
      const std::uint64_t candidate = saturating_add(t, config.window_ms);
      const std::uint64_t end = std::min(candidate, e);
      if (end - t >= config.min_window_ms) windows.push_back({t, end});
      if (candidate >= e) break;
      t = saturating_add(t, config.hop_ms);
    }
  }
  return windows;
}

std::vector<SpeakerTurn> windows_to_speaker_turns(std::span<const EmbeddingWindow> windows,
                                                  std::span<const std::uint64_t> speakers, std::uint64_t merge_gap) {
  std::vector<SpeakerTurn> turns;
  if (windows.empty() || speakers.empty()) return turns;
  const std::size_t n = std::min(windows.size(), speakers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& w = windows[i];
    std::uint64_t start = w.start_ms;
    if (i > 0 && saturating_add(windows[i - 1].end_ms, merge_gap) >= w.start_ms) {
      // The previous window's end uses the same formula, so both meet exactly: 0–1500 and 750–2250
      // have centres 750 and 1500 and meet at 1125.
      start = midpoint(centre(windows[i - 1]), centre(w));
    }
    std::uint64_t end = w.end_ms;
    if (i + 1 < n && saturating_add(w.end_ms, merge_gap) >= windows[i + 1].start_ms) {
      end = midpoint(centre(w), centre(windows[i + 1]));
    }
    if (start >= end) continue;
    const SpeakerTurn raw{start, end, speakers[i]};
    if (!turns.empty() && turns.back().speaker == raw.speaker &&
        saturating_add(turns.back().end_ms, merge_gap) >= raw.start_ms) {
      turns.back().end_ms = std::max(turns.back().end_ms, raw.end_ms);
    } else {
      turns.push_back(raw);
    }
  }
  return turns;
}

}  // namespace brevo::transcribe
