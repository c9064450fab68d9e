#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json_cursor.h"

namespace brevo {

// Reads a record's field into its slot; a field met twice in one object fails the read.
template <class T, class F>
void read_once(JsonCursor& cursor, std::optional<T>& slot, std::string_view key, F&& read) {
  if (slot) cursor.fail_duplicate(key);
  slot.emplace(read());
}

// A required field at the object's end: absent fails naming the key.
template <class T>
T take_required(JsonCursor& cursor, std::optional<T>& slot, std::string_view key) {
  if (!slot) cursor.fail_missing(key);
  return std::move(*slot);
}

// Records of other programs and services may repeat a key the reader does not know.
inline constexpr bool kRepeatedUnknownKeysAllowed = true;

// Reads a complete text as one record: `reader` takes the cursor to the value, which must end
// the text. The failure is the reader's one-line message, position included.
template <class T, class Reader>
std::expected<T, std::string> read_whole_record(std::string_view text, Reader&& reader) {
  try {
    JsonCursor cursor(text);
    T value = reader(cursor);
    cursor.expect_end();
    return value;
  } catch (const JsonFault& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

}  // namespace brevo
