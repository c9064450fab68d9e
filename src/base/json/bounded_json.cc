/*
 * Reads JSON in two passes: a scan of the raw characters checks nesting and item count, so
 * oversized text is refused before any value is built, and then nlohmann's SAX parser drives a
 * builder that can note or refuse repeated names and keep the source text of one top-level number.
 * Separately, `JsonMemberScan` walks the members of one object without building anything: call
 * `next` until it returns nothing, then `ended_cleanly` to tell the object's end from a fault.
 * What it returns are views into the text.
 */
#include "base/json/bounded_json.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/json/json_messages.h"

namespace brevo {

namespace {

using json = nlohmann::json;

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first fault of `text`'s shape against `bounds`, brackets and commas inside strings not
// counted. Stops at the first bound passed: malformed text is left for the parser to name.
std::optional<JsonReadFault> shape_fault(std::string_view text, const JsonBounds& bounds) {
  std::size_t depth = 0;
  std::size_t items = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > bounds.max_depth) {
        return JsonReadFault{JsonReadFault::Kind::TooDeep,
                             fmt::format("nested deeper than {} levels", bounds.max_depth)};
      }
      // Each opening bracket and each comma counts as one item: [1,2,3] makes 3, {"a":[1,2]} also
      // makes 3, and an empty [] makes 1.
      if (++items > bounds.max_items) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth is tested first because a stray closing bracket would wrap the unsigned count
      // round.
      --depth;
    } else if (c == ',') {
      if (++items > bounds.max_items) break;
    }
  }
  if (items > bounds.max_items) {
    return JsonReadFault{JsonReadFault::Kind::TooManyItems, fmt::format("more than {} items", bounds.max_items)};
  }
  return std::nullopt;
}

// Builds the value as nlohmann's own reader does, placing each value straight where it belongs:
// a member name is looked up once, in the object being built, which also tells whether it came
// before.
class BoundedSax {
 public:
  BoundedSax(json& root, const JsonReadOptions& options) : root_(root), options_(options) {}

  bool null() { return put(json(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(json(v)) != nullptr; }
  bool number_integer(json::number_integer_t v) { return put(json(v)) != nullptr; }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)) != nullptr; }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    // Asked before put(), which raises top_elements_. For element 1 of [5,2.50] the count is 1
    // here and "2.50" is kept, a spelling the double alone would lose.
    if (at_number_text_place()) number_text_ = text;
    return put(json(v)) != nullptr;
  }
  bool string(json::string_t& v) { return put(json(std::move(v))) != nullptr; }
  bool binary(json::binary_t& v) { return put(json(std::move(v))) != nullptr; }

  bool start_object(std::size_t) { return open(json(json::value_t::object)); }
  bool start_array(std::size_t) { return open(json(json::value_t::array)); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The name is entered at once with a null value and slot_ remembers where, so the value that
  // follows needs no second lookup. For a repeated name slot_ is the earlier member, so the last
  // value wins unless repeats are refused; only the first repeated name is noted.
  bool key(json::string_t& name) {
    auto& members = open_.back()->get_ref<json::object_t&>();
    auto [at, fresh] = members.try_emplace(name);
    if (!fresh) {
      if (options_.repeated_keys == RepeatedKeys::Refused) {
        fault_ = {JsonReadFault::Kind::RepeatedKey, fmt::format("duplicate field `{}`", name)};
        return false;
      }
      if (options_.repeated_keys == RepeatedKeys::Noted && !repeated_key_) repeated_key_ = name;
    }
    if (open_.size() == 1)
      at_number_member_ = !options_.number_text_member.empty() && name == options_.number_text_member;
    slot_ = &at->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    fault_ = {JsonReadFault::Kind::Malformed, json_reader_error_text(error.what())};
    return false;
  }

  JsonReadFault fault() && {
    if (fault_.text.empty()) return {JsonReadFault::Kind::Malformed, "invalid JSON"};
    return std::move(fault_);
  }
  std::optional<std::string> repeated_key() && { return std::move(repeated_key_); }
  std::optional<std::string> number_text() && { return std::move(number_text_); }

 private:
  // Places a value in the open container (or as the root); where it went.
  json* put(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      auto& elements = container.get_ref<json::array_t&>();
      if (open_.size() == 1) ++top_elements_;
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  // A container's element or member is never added to while a container inside it is open, so
  // the pointers held stay valid.
  bool open(json&& container) {
    // The container is placed while empty and filled through this pointer, so nothing has to be
    // moved when it closes.
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  bool at_number_text_place() const {
    if (open_.size() != 1) return false;
    if (open_.front()->is_object()) return at_number_member_;
    // The number of elements placed so far is the index of the one now arriving.
    return top_elements_ == options_.number_text_element;
  }

  json& root_;
  const JsonReadOptions& options_;
  std::vector<json*> open_;
  json* slot_ = nullptr;  // the member whose name came last
  std::size_t top_elements_ = 0;
  bool at_number_member_ = false;
  std::optional<std::string> repeated_key_;
  std::optional<std::string> number_text_;
  JsonReadFault fault_{JsonReadFault::Kind::Malformed, {}};
};

}  // namespace

std::expected<JsonRead, JsonReadFault> read_bounded_json(std::string_view text, const JsonReadOptions& options) {
  if (auto fault = shape_fault(text, options.bounds)) return std::unexpected(std::move(*fault));
  JsonRead read;
  BoundedSax sax(read.value, options);
  // A callback that returns false also ends the parse, so a refused repeated name arrives here
  // with its own fault. The half-built value is dropped.
  if (!json::sax_parse(text.begin(), text.end(), &sax)) return std::unexpected(std::move(sax).fault());
  read.repeated_key = std::move(sax).repeated_key();
  read.number_text = std::move(sax).number_text();
  return read;
}

// For {"a": 1, "b":[2,3]} the calls give a with 1, b with [2,3], then nothing, with the state
// Closed. Names keep their escapes undecoded, and values are only delimited, not checked, so they
// still need parsing. Once Failed, the scan stays so.
std::optional<std::pair<std::string_view, std::string_view>> JsonMemberScan::next() {
  switch (state_) {
    case State::Start:
      if (!take('{')) {
        state_ = State::Failed;
        return std::nullopt;
      }
      state_ = State::Members;
      break;
    case State::Members:
      if (!take(',')) {
        state_ = take('}') ? State::Closed : State::Failed;
        return std::nullopt;
      }
      break;
    case State::Closed:
    case State::Failed:
      return std::nullopt;
  }
  auto name = string();
  std::optional<std::string_view> value;
  if (name && take(':')) value = member_value();
  if (!value) {
    state_ = State::Failed;
    return std::nullopt;
  }
  return std::pair{*name, *value};
}

bool JsonMemberScan::ended_cleanly() {
  if (state_ != State::Closed) return false;
  skip_space();
  return at_ >= text_.size();
}

bool JsonMemberScan::take(char c) {
  skip_space();
  if (at_ >= text_.size() || text_[at_] != c) return false;
  ++at_;
  return true;
}

void JsonMemberScan::skip_space() {
  while (at_ < text_.size() && is_space(text_[at_])) ++at_;
}

std::optional<std::string_view> JsonMemberScan::string() {
  skip_space();
  if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
  const std::size_t start = ++at_;
  while (at_ < text_.size()) {
    if (text_[at_] == '"') return text_.substr(start, at_++ - start);
    // A backslash as the last character moves at_ past the end, so bounds are tested with < and
    // >=, not for equality.
    at_ += text_[at_] == '\\' ? 2 : 1;
  }
  return std::nullopt;
}

std::optional<std::string_view> JsonMemberScan::member_value() {
  skip_space();
  const std::size_t start = at_;
  std::size_t depth = 0;  // below the object itself
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c == '"') {
      // string() moves past the closing quote, so brackets and commas inside strings are not
      // counted below.
      if (!string()) return std::nullopt;
      continue;
    }
    if (c == '{' || c == '[') {
      // The object itself is the first level: with max_depth_ 2, [1] passes as a value and [[1]]
      // does not.
      if (++depth >= max_depth_) return std::nullopt;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      // The comma is left unread, as next() takes it before the following member.
      break;
    }
    ++at_;
  }
  std::string_view value = text_.substr(start, at_ - start);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  // Refuses text that ends inside an open bracket, and a missing value as in {"a":,"b":1}.
  if (depth != 0 || value.empty()) return std::nullopt;
  return value;
}

}  // namespace brevo
