/*
 * Appends each string of a JSON array as the cursor reaches it, so duplicates and empty texts keep
 * their places and later indexes do not shift.
 */
#include "transcribe_core/tokens/token_list.h"

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"

namespace brevo::transcribe {

std::expected<std::vector<std::string>, std::string> read_token_list(std::string_view text) {
  return read_whole_record<std::vector<std::string>>(text, [](JsonCursor& c) {
    std::vector<std::string> tokens;
    c.read_array("a sequence", [&] { tokens.push_back(c.read_string()); });
    return tokens;
  });
}

}  // namespace brevo::transcribe
