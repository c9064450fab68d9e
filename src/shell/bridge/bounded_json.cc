#include "shell/bridge/bounded_json.h"

#include <algorithm>

#include <fmt/format.h>

namespace brevo::shell {

namespace {

// The deepest nesting of arrays and objects in `text`, brackets inside strings not counted.
// Stops counting once past `limit`: malformed text is left for the parser to name.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  if (nesting_depth(text, max_depth) > max_depth) {
    return std::unexpected(fmt::format("nested deeper than {} levels", max_depth));
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace brevo::shell
