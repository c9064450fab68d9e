#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/recognition/recognized_segment.h"

namespace brevo::transcribe {

// Subtitle-like lines from timed tokens (times on the source timeline, never decreasing): a
// line ends at a sentence end or a pause of 1201 ms or more, and is cut further while wider
// than 20 wide characters or longer than 7 s. Each line ends at most 1000 ms after its last
// token, at the next line's start and at `end_ms`.
std::vector<RecognizedSegment> build_timeline_lines(std::span<const TimedToken> tokens, std::uint64_t end_ms,
                                                    std::optional<std::uint64_t> speaker);

// The pieces of build_timeline_lines over a token list, exposed for their own tests.
class TimelineTokens {
 public:
  explicit TimelineTokens(std::span<const TimedToken> tokens);

  // Whether a line may begin at token k (k ≥ 1): it holds a letter or digit and does not
  // continue a word of a space-separated script.
  bool is_line_break_allowed(std::size_t k) const;
  // Whether a line does begin at token k: allowed, after a sentence end or a long pause.
  bool is_line_break(std::size_t k) const;
  // Width of tokens [a, b): 1.0 per wide character, 0.5 per other.
  float text_width(std::size_t a, std::size_t b) const;
  // Cuts [start, end) into lines, appended to `spans`.
  void split_line(std::size_t start, std::size_t end, std::vector<std::pair<std::size_t, std::size_t>>& spans) const;

 private:
  std::uint64_t pause_before(std::size_t k) const;
  std::span<const TimedToken> tokens_;
  std::vector<float> width_prefix_;  // width of tokens [0, i)
};

// Character classes of the timeline rules.
bool is_wide_char(char32_t ch);
bool is_word_char(char32_t ch);

}  // namespace brevo::transcribe
