#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::ai_content {

struct SseEvent {
  std::string name;  // empty when the event named none
  std::string data;  // data lines joined by line feeds
};

// The most one line of the official stream may hold, and the joined data of one event. An event
// carries one piece of the reply (a few tokens) or the closing record; the whole reply is capped
// at 2 MiB, so an event of that size is the most a real stream can send.
inline constexpr std::size_t kMaxSseLine = 1u << 20;
inline constexpr std::size_t kMaxSseEvent = 2u << 20;

// A line or an event over its cap: the stream is refused rather than held.
struct SseOverflow {};

// An incremental reader of server-sent events: bytes go in as the network delivers them (split
// anywhere, line endings CR, LF or CRLF) and complete events come out. Comments and fields other
// than "event" and "data" are passed over. It never holds more than its caps.
class SseReader {
 public:
  std::expected<std::vector<SseEvent>, SseOverflow> feed(std::string_view bytes);

 private:
  bool take_line(std::string_view line, std::vector<SseEvent>& out);

  std::string line_;
  std::string name_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;
};

}  // namespace brevo::ai_content
