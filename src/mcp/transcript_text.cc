/*
 * Turns a history record into plain text, and measures that text without building it. Both paths
 * skip segments that are blank after trimming and count or write a line feed between the kept
 * ones, so a change to the line format in transcript_line must be repeated in
 * TranscriptLength::add.
 */
#include "mcp/transcript_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text/utf8.h"

namespace brevo::mcp {

namespace {

std::string transcript_line(const history::TranscriptSegment& segment) {
  if (!segment.speaker) return segment.text;
  if (segment.speaker_name) return fmt::format("{}: {}", *segment.speaker_name, segment.text);
  return fmt::format("Speaker {}: {}", static_cast<unsigned>(*segment.speaker), segment.text);
}

}  // namespace

std::string transcript_text(const history::HistoryRecord& record) {
  std::string text;
  bool first = true;
  for (const auto& segment : record.segments) {
    // Only the emptiness test trims; the line keeps the text as stored.
    if (text::trim_white_space(segment.text).empty()) continue;
    if (!first) text.push_back('\n');
    first = false;
    text += transcript_line(segment);
  }
  return text;
}

// For speaker 2 without a name and the text "hi", the first call adds 2 + 2 + 9 = 13, the length
// of "Speaker 2: hi"; a second such call adds 14.
void TranscriptLength::add(const history::TranscriptSegment& segment) {
  if (text::trim_white_space(segment.text).empty()) return;
  if (!first_) ++chars_;  // the line feed before it
  first_ = false;
  chars_ += text::count_chars(segment.text);
  if (!segment.speaker) return;
  chars_ += 2;  // ": "
  chars_ += segment.speaker_name
                ? text::count_chars(*segment.speaker_name)
                : text::count_chars(fmt::format("Speaker {}", static_cast<unsigned>(*segment.speaker)));
}

std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" has one feed and gives 2; "a\nb\n" has two and gives 2 as well.
  return text.back() == '\n' ? feeds : feeds + 1;
}

}  // namespace brevo::mcp
