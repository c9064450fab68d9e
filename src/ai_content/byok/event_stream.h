#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevo::byok {

// An incremental reader of the server-sent-events format: bytes go in as they arrive, split
// anywhere (inside a line ending, a UTF-8 character or the byte-order mark), and the joined data
// of each complete event comes out. Only "data" fields are kept; comments and other fields are
// passed over. Text that is not UTF-8 is a failure.
class EventStreamReader {
 public:
  // The data of every event completed by these bytes, in order; an error when a line is not UTF-8.
  std::expected<std::vector<std::string>, std::monostate> feed(std::string_view bytes);

 private:
  void take_line(std::string_view line, std::vector<std::string>& events);

  std::string line_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;
  std::size_t bom_checked_ = 0;  // bytes of the stream's start matched against the byte-order mark
  bool bom_done_ = false;
};

}  // namespace brevo::byok
