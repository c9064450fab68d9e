#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_messages.h"

namespace brevo {

// A failed strict read: the whole text of the reader's message, position included.
class JsonFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A strict pull reader over raw JSON bytes. Values are converted as they are met; nothing is
// kept of skipped values. Every failure throws JsonFault with the reader's message followed by
// " at line L column C"; the record readers built on it catch it at their boundary.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view bytes) : text_(bytes) {}

  // Whitespace is space, tab, line feed and carriage return only.
  void skip_whitespace();
  // The next byte after whitespace, or nullopt at the end.
  std::optional<char> peek();

  // Iterates the members of an object; `on_member(key)` must consume the member's value.
  // A value that is not an object fails with "invalid type: ..., expected <expecting>".
  // A key given twice in the object fails with "duplicate field" unless `allow_repeated_keys`.
  template <class F>
  void read_object(std::string_view expecting, F&& on_member, bool allow_repeated_keys = false) {
    begin_object(expecting);
    std::string key;
    std::vector<std::string> seen;
    while (next_member(key)) {
      if (!allow_repeated_keys) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) fail_duplicate(key);
        seen.push_back(key);
      }
      on_member(key);
    }
  }
  // Iterates the elements of an array; `on_element()` must consume each element.
  template <class F>
  void read_array(std::string_view expecting, F&& on_element) {
    begin_array(expecting);
    while (next_element()) on_element();
  }

  bool read_bool();
  std::string read_string();
  std::optional<std::string> read_optional_string();
  std::filesystem::path read_path();
  std::uint64_t read_u64();
  std::uint32_t read_u32();
  std::int64_t read_i64();
  std::optional<std::uint64_t> read_optional_u64();
  // True when the next value is null; the null is consumed.
  bool take_null();
  // An enumeration written as one of `names`; returns its index.
  std::size_t read_enum(std::span<const std::string_view> names);
  // Passes over any well-formed value, however deeply nested.
  void skip_value();

  // The value must end the text: only whitespace may follow.
  void expect_end();

  // Failures at the current position (after what was consumed) or at the next byte.
  [[noreturn]] void fail(std::string_view description) const;
  [[noreturn]] void fail_at_next(std::string_view description);
  [[noreturn]] void fail_missing(std::string_view key) const;
  [[noreturn]] void fail_duplicate(std::string_view key) const;
  [[noreturn]] void fail_unknown_field(std::string_view key, std::span<const std::string_view> expected) const;
  // "invalid type: <what the next value is>, expected <expecting>", consuming scalar values.
  [[noreturn]] void fail_invalid_type(std::string_view expecting);

 private:
  void begin_object(std::string_view expecting);
  bool next_member(std::string& key);
  void begin_array(std::string_view expecting);
  bool next_element();

  struct Number {
    enum class Kind { Unsigned, Negative, Float } kind;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;
  };
  Number parse_number();
  std::string parse_string_body();  // after the opening quote
  void expect_literal(std::string_view literal);
  std::string position_suffix(std::size_t consumed) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  // Per open container: whether a member/element has been read already.
  std::string first_flags_;
};

}  // namespace brevo
