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

// Parses JSON received from outside the process, refusing values nested deeper than
// `max_depth` before any of it is built. The error is a readable sentence.
std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              std::size_t max_depth = kMaxJsonDepth);

}  // namespace brevo::shell
