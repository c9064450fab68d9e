/*
 * Splits a byte stream into server-sent events. Partial lines and events stay in members between
 * calls to feed, so chunks may break at any byte. A blank line completes an event.
 */
#include "ai_content/sse_reader.h"

namespace brevo::ai_content {

std::expected<std::vector<SseEvent>, SseOverflow> SseReader::feed(std::string_view bytes) {
  std::vector<SseEvent> out;
  for (char c : bytes) {
    // The flag outlives the call: if a chunk ends in CR and the next begins with LF, that LF would
    // otherwise count as a blank line and end the event early.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;  // the LF of a CRLF
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      if (!take_line(line_, out)) return std::unexpected(SseOverflow{});
      line_.clear();
    } else {
      if (line_.size() >= kMaxSseLine) return std::unexpected(SseOverflow{});
      line_.push_back(c);
    }
  }
  return out;
}

// False when the event would grow over its cap.
bool SseReader::take_line(std::string_view line, std::vector<SseEvent>& out) {
  if (line.empty()) {
    // has_data_ lets an empty "data:" line still produce an event; a name without data is dropped.
    if (has_data_) out.push_back({std::move(name_), std::move(data_)});
    name_.clear();
    data_.clear();
    has_data_ = false;
    return true;
  }
  if (line.front() == ':') return true;
  auto colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    name_ = value;
  } else if (field == "data") {
    // Counts the joining line feed too: "a" and "b" become three bytes.
    if (data_.size() + value.size() + (has_data_ ? 1 : 0) > kMaxSseEvent) return false;
    if (has_data_) data_.push_back('\n');
    data_ += value;
    has_data_ = true;
  }
  return true;
}

}  // namespace brevo::ai_content
