#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace brevo::shell {

// One satisfiable byte range, both ends inclusive.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length() const { return last - first + 1; }
};
struct WholeFile {};      // no Range header, or one we do not serve (several ranges, bad syntax)
struct Unsatisfiable {};  // a single range that lies outside the file: 416

using RangeRequest = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// Reads a Range header ("bytes=a-b", "bytes=a-", "bytes=-n") against a file of `size` bytes.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

}  // namespace brevo::shell
