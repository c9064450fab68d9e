#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Adapters between the normaliser and the segments that speech recognition
// produces. The recognition and recording modules own the real segment
// records; they copy into these small structs (or build them directly) and
// take the results back, so this library stays free of them.
namespace brevo::chnum::adapters {

// One recognised stretch of speech as recognition returns it: the text with
// punctuation already restored, and its times. Its other fields (speaker,
// raw text) are of no concern to normalisation and are not carried here.
struct RecognizedSegment {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// One live segment as the live-recording board stores it and the
// "recording://event" segment event carries it (as startMs, endMs, text).
struct LiveSegment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::string text;
};

// File pipeline: the normalised text of one finished segment, through the
// process-wide normaliser.
std::string normalize_segment_text(const RecognizedSegment& segment);

// File pipeline: every segment's text normalised in place, order and times kept.
void normalize_file_segments(std::span<RecognizedSegment> segments);

// Live recording: one LiveSegment per recognised segment, in input order, with
// the times copied and the text normalised by the process-wide normaliser.
std::vector<LiveSegment> normalize_segments(std::span<const RecognizedSegment> segments);

}  // namespace brevo::chnum::adapters
