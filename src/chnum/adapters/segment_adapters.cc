/*
 * Runs segment texts through the process-wide normaliser, either singly, in place, or into new
 * LiveSegment records. The segments are handled one by one, so a numeral split across two of them
 * is not joined.
 */
#include "chnum/adapters/segment_adapters.h"

#include "chnum/normalizer.h"

namespace brevo::chnum::adapters {

std::string normalize_segment_text(const RecognizedSegment& segment) {
  return default_normalizer().normalize(segment.text);
}

void normalize_file_segments(std::span<RecognizedSegment> segments) {
  const Normalizer& normalizer = default_normalizer();
  // Only the text is assigned; the times stay untouched.
  for (RecognizedSegment& segment : segments) segment.text = normalizer.normalize(segment.text);
}

std::vector<LiveSegment> normalize_segments(std::span<const RecognizedSegment> segments) {
  const Normalizer& normalizer = default_normalizer();
  std::vector<LiveSegment> live;
  live.reserve(segments.size());
  for (const RecognizedSegment& segment : segments) {
    live.push_back(LiveSegment{segment.start_ms, segment.end_ms, normalizer.normalize(segment.text)});
  }
  return live;
}

}  // namespace brevo::chnum::adapters
