#include "shell/bridge/bounded_json.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json/json_messages.h"

namespace brevo::shell {

namespace {

struct Shape {
  std::size_t depth = 0;  // the deepest nesting of arrays and objects
  std::size_t items = 0;  // arrays, objects and commas
};

// The shape of `text`, brackets and commas inside strings not counted. Stops counting once
// past either limit: malformed text is left for the parser to name.
Shape shape_of(std::string_view text, std::size_t max_depth, std::size_t max_items) {
  std::size_t depth = 0;
  Shape shape;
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
      shape.depth = std::max(shape.depth, ++depth);
      ++shape.items;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',') {
      ++shape.items;
    } else {
      continue;
    }
    if (shape.depth > max_depth || shape.items > max_items) break;
  }
  return shape;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text, std::size_t max_depth,
                                                              std::size_t max_items) {
  Shape shape = shape_of(text, max_depth, max_items);
  if (shape.depth > max_depth) return std::unexpected(fmt::format("nested deeper than {} levels", max_depth));
  if (shape.items > max_items) return std::unexpected(fmt::format("more than {} items", max_items));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(json_reader_error_text(e.what()));
  }
}

}  // namespace brevo::shell
