#pragma once

#include <optional>
#include <string_view>

#include "base/json/json_cursor.h"

namespace brevo::settings {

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

}  // namespace brevo::settings
