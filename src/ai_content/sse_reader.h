#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevo::ai_content {

struct SseEvent {
  std::string name;  // empty when the event named none
  std::string data;  // data lines joined by line feeds
};

// An incremental reader of server-sent events: bytes go in as the network delivers them (split
// anywhere, line endings CR, LF or CRLF) and complete events come out. Comments and fields other
// than "event" and "data" are passed over.
class SseReader {
 public:
  std::vector<SseEvent> feed(std::string_view bytes);

 private:
  void take_line(std::string_view line, std::vector<SseEvent>& out);

  std::string line_;
  std::string name_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;
};

}  // namespace brevo::ai_content
