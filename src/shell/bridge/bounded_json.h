#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevo::shell {

// How deep the page's JSON may nest. Real arguments nest a handful of levels; the bound keeps
// every later recursive walk of the value (copying, comparing, dumping) far from the end of a
// thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// How many items the page's JSON may hold, counting every array and object and every comma
// between elements or members (so at most twice the number of values). A built value costs up
// to 80 bytes an item while its text may spend 3 bytes on one (`[{},{},…]`): the bound keeps a
// body at the size cap from growing into hundreds of MiB and seconds of parsing. The page's
// largest arguments (a replace-all over 3,000 segments, 3,000 segment ids) hold about 10,000.
inline constexpr std::size_t kMaxJsonItems = 256 * 1024;

// Parses JSON received from outside the process, refusing values nested deeper than
// `max_depth` or holding more than `max_items` items before any of it is built. The error is a
// readable sentence.
std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              std::size_t max_depth = kMaxJsonDepth,
                                                              std::size_t max_items = kMaxJsonItems);

}  // namespace brevo::shell
