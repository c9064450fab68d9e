#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brevo::transcribe {

// One line of a transcript, on the timeline of the source audio.
struct RecognizedSegment {
  std::optional<std::uint64_t> speaker;
  std::string raw_text;  // the recogniser's text, trimmed
  std::string text;      // punctuated, or raw_text when punctuation was skipped
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  bool operator==(const RecognizedSegment&) const = default;
};

}  // namespace brevo::transcribe
