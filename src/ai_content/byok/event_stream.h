#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::byok {

// The most one line of a provider's event stream may hold, and the joined data of one event.
// A streamed chunk carries a few tokens in some hundred bytes of JSON; even a provider that sends
// a whole answer as one event stays far below these.
inline constexpr std::size_t kMaxEventLine = 1u << 20;
inline constexpr std::size_t kMaxEventData = 2u << 20;

enum class EventStreamFault {
  NotUtf8,   // a line that is not UTF-8: a broken stream
  TooLarge,  // a line or an event over its cap
};

// An incremental reader of the server-sent-events format: bytes go in as they arrive, split
// anywhere (inside a line ending, a UTF-8 character or the byte-order mark), and the joined data
// of each complete event comes out. Only "data" fields are kept; comments and other fields are
// passed over. Text that is not UTF-8 is a failure, and so is a line or an event over its cap:
// the reader never holds more than the caps, whatever the stream sends.
class EventStreamReader {
 public:
  // The data of every event completed by these bytes, in order, or the stream's fault.
  std::expected<std::vector<std::string>, EventStreamFault> feed(std::string_view bytes);

 private:
  bool take_line(std::string_view line, std::vector<std::string>& events);

  std::string line_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;
  std::size_t bom_checked_ = 0;  // bytes of the stream's start matched against the byte-order mark
  bool bom_done_ = false;
};

}  // namespace brevo::byok
