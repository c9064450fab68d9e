#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "history/records.h"

namespace brevo::mcp {

// One line per segment with text, in stored order, joined by line feeds (none after the last):
// "Speaker 2: text", "Custom name: text" or the bare text when no speaker was identified.
std::string transcript_text(const history::HistoryRecord& record);

// Characters of the text transcript_text would make, counted a segment at a time so a long
// transcript is measured without being held.
class TranscriptLength {
 public:
  void add(const history::TranscriptSegment& segment);
  std::size_t chars() const { return chars_; }

 private:
  std::size_t chars_ = 0;
  bool first_ = true;
};

// Lines as a line iterator counts them: a final line feed starts no new line; "" has none.
std::size_t count_lines(std::string_view text);

}  // namespace brevo::mcp
