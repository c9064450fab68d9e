#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

// The one reader of JSON that comes from outside the process (the page's bridge, the agents'
// endpoint, the account service, AI providers' answers and the outlines in them, the update
// description): its shape is bounded before any of it is built, and each caller sets its own
// bounds. Model files (checked against their pinned sizes and digests before use) and the
// developer's catalogue override are read with the plain parser.
namespace brevo {

// How large a JSON text's shape may be. A built value costs up to 80 bytes an item while its
// text may spend 3 bytes on one (`[{},{},…]`), and deep nesting costs stack in every later
// recursive walk (copying, comparing, dumping); both are refused before anything is built.
struct JsonBounds {
  // Arrays and objects open at once.
  std::size_t max_depth = std::numeric_limits<std::size_t>::max();
  // Arrays, objects and commas between elements or members (so at most twice the values).
  std::size_t max_items = std::numeric_limits<std::size_t>::max();
};

// What a member name given twice in one object does to the read.
enum class RepeatedKeys {
  LastWins,  // as nlohmann::json::parse: the later value is kept
  Refused,   // the read fails with "duplicate field `name`"
  Noted,     // the read goes on; the first such name is reported
};

struct JsonReadOptions {
  JsonBounds bounds;
  RepeatedKeys repeated_keys = RepeatedKeys::LastWins;
  // A number the value cannot hold exactly (beyond 64-bit integers, fractions, exponents) has
  // its text kept when it is this member of a top object, or this element of a top array.
  std::string_view number_text_member;
  std::size_t number_text_element = std::numeric_limits<std::size_t>::max();
};

struct JsonReadFault {
  enum class Kind { TooDeep, TooManyItems, RepeatedKey, Malformed };
  Kind kind;
  // "nested deeper than N levels", "more than N items", "duplicate field `name`", or the
  // parser's own message.
  std::string text;
};

struct JsonRead {
  nlohmann::json value;
  // RepeatedKeys::Noted: the first member name an object gave twice.
  std::optional<std::string> repeated_key;
  // The text of the number at the place JsonReadOptions names, when it was kept.
  std::optional<std::string> number_text;
};

// Reads one JSON value, with nothing but white space after it, within `options.bounds`. A text
// past a bound is refused on its brackets and commas alone (those inside strings not counted),
// before any of it is parsed, whatever else is wrong with it.
std::expected<JsonRead, JsonReadFault> read_bounded_json(std::string_view text, const JsonReadOptions& options);

// Walks the members of a JSON object as written, building and allocating nothing: cheap enough
// to look at a large body on any thread. Each member comes as its name between the quotes
// (escapes as written) and its value's text; a member's value ends at the first ',' or '}'
// outside any string or container.
class JsonMemberScan {
 public:
  JsonMemberScan(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  // The next member, or nullopt once the object has closed or at text the scan cannot follow
  // (not an object, an unclosed string or container, a value nested deeper than max_depth
  // counting the object itself).
  std::optional<std::pair<std::string_view, std::string_view>> next();
  // True when the object closed and only white space follows it.
  bool ended_cleanly();

 private:
  bool take(char c);
  void skip_space();
  std::optional<std::string_view> string();
  std::optional<std::string_view> member_value();

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t at_ = 0;
  enum class State { Start, Members, Closed, Failed } state_ = State::Start;
};

}  // namespace brevo
