/*
 * Parses JSON into a value while refusing any object that gives the same member name twice, which
 * the plain parser would accept. Parse events pass through a checker that forwards them to the
 * library's own value builder and keeps one set of names for each open object. The first failure
 * stops the parse, and its message is returned in place of the value.
 */
#include "base/json/unique_keys.h"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace brevo {

namespace {

using Json = nlohmann::json;

// Builds the value as the plain reader does, and keeps the keys seen in each open object.
class UniqueKeysSax {
 public:
  explicit UniqueKeysSax(Json& out) : dom_(out, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }

  bool start_object(std::size_t size) {
    // A fresh set for each object lets {"a":{"a":1}} pass, since only names within one object may
    // clash. Arrays need none, as names arise only in objects.
    keys_.emplace_back();
    return dom_.start_object(size);
  }
  bool key(Json::string_t& name) {
    if (!keys_.back().insert(name).second) {
      error_ = fmt::format("duplicate field `{}`", name);
      return false;
    }
    return dom_.key(name);
  }
  bool end_object() {
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return dom_.start_array(size); }
  bool end_array() { return dom_.end_array(); }

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    // The builder is set not to throw, so the message is saved here or it would be lost.
    error_ = e.what();
    return dom_.parse_error(position, token, e);
  }

  const std::string& error() const { return error_; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::set<std::string, std::less<>>> keys_;
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json_unique_keys(std::string_view text) {
  Json value;
  UniqueKeysSax sax(value);
  bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
  // The partly built value is dropped on failure. The general text covers a stop that left no
  // message.
  if (!parsed) return std::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  return value;
}

}  // namespace brevo
