#include "ai_content/byok/event_stream.h"

#include "base/text/utf8.h"

namespace brevo::byok {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::expected<std::vector<std::string>, EventStreamFault> EventStreamReader::feed(std::string_view bytes) {
  std::vector<std::string> events;
  for (char byte : bytes) {
    if (!bom_done_) {
      // Hold back what may still become the byte-order mark; a mismatch gives the bytes back.
      if (byte == kByteOrderMark[bom_checked_]) {
        if (++bom_checked_ == kByteOrderMark.size()) bom_done_ = true;
        continue;
      }
      bom_done_ = true;
      line_.append(kByteOrderMark.substr(0, bom_checked_));
    }
    if (byte == '\n' && after_cr_) {
      after_cr_ = false;  // the LF of a CR LF pair
      continue;
    }
    after_cr_ = byte == '\r';
    if (byte == '\r' || byte == '\n') {
      if (!text::is_valid_utf8(line_)) return std::unexpected(EventStreamFault::NotUtf8);
      if (!take_line(line_, events)) return std::unexpected(EventStreamFault::TooLarge);
      line_.clear();
      continue;
    }
    if (line_.size() >= kMaxEventLine) return std::unexpected(EventStreamFault::TooLarge);
    line_.push_back(byte);
  }
  return events;
}

// False when the event would grow over its cap.
bool EventStreamReader::take_line(std::string_view line, std::vector<std::string>& events) {
  if (line.empty()) {
    if (has_data_) events.push_back(std::move(data_));
    data_.clear();
    has_data_ = false;
    return true;
  }
  if (line.front() == ':') return true;  // a comment (often a keep-alive)
  std::string_view field = line;
  std::string_view value;
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (field != "data") return true;
  if (data_.size() + value.size() + (has_data_ ? 1 : 0) > kMaxEventData) return false;
  if (has_data_) data_.push_back('\n');
  data_.append(value);
  has_data_ = true;
  return true;
}

}  // namespace brevo::byok
