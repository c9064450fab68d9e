#include "mcp/request_json.h"

#include <unordered_set>
#include <vector>

#include "base/json/json_messages.h"

namespace brevo::mcp {

namespace {

using json = nlohmann::json;

// Builds the value with nlohmann's own DOM builder and watches, on the way, for member names
// given twice and for the text of the request's id (the "id" member of the top object, or the
// second element of a top array).
class RequestSax {
 public:
  explicit RequestSax(json& root) : dom_(root, false) {}

  bool null() { return value(dom_.null()); }
  bool boolean(bool v) { return value(dom_.boolean(v)); }
  bool number_integer(json::number_integer_t v) { return value(dom_.number_integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(dom_.number_unsigned(v)); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    if (at_id()) id_text_ = text;
    return value(dom_.number_float(v, text));
  }
  bool string(json::string_t& v) { return value(dom_.string(v)); }
  bool binary(json::binary_t& v) { return value(dom_.binary(v)); }

  bool start_object(std::size_t size) {
    if (!enter(true)) return false;
    return dom_.start_object(size);
  }
  bool key(json::string_t& name) {
    Level& top = levels_.back();
    if (!top.keys.insert(name).second && !duplicate_key_) duplicate_key_ = name;
    top.last_key = name;
    return dom_.key(name);
  }
  bool end_object() {
    levels_.pop_back();
    return value(dom_.end_object());
  }
  bool start_array(std::size_t size) {
    if (!enter(false)) return false;
    return dom_.start_array(size);
  }
  bool end_array() {
    levels_.pop_back();
    return value(dom_.end_array());
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = json_reader_error_text(error.what());
    return false;
  }

  std::string error() const { return error_.empty() ? std::string("invalid JSON") : error_; }
  std::optional<std::string> duplicate_key() const { return duplicate_key_; }
  std::optional<std::string> id_text() const { return id_text_; }

 private:
  struct Level {
    bool object = false;
    std::unordered_set<std::string> keys;
    std::string last_key;
    std::size_t elements = 0;  // of an array: how many came before
  };

  bool enter(bool object) {
    if (levels_.size() >= kMaxJsonDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    levels_.push_back({});
    levels_.back().object = object;
    return true;
  }

  // A value (scalar or finished container) just ended inside the current container.
  bool value(bool accepted) {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().elements;
    return accepted;
  }

  bool at_id() const {
    if (levels_.size() != 1) return false;
    const Level& top = levels_.front();
    return top.object ? top.last_key == "id" : top.elements == 1;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Level> levels_;
  std::optional<std::string> duplicate_key_;
  std::optional<std::string> id_text_;
  std::string error_;
};

}  // namespace

std::expected<RequestJson, std::string> read_request_json(std::string_view body) {
  RequestJson read;
  RequestSax sax(read.value);
  if (!json::sax_parse(body.begin(), body.end(), &sax)) return std::unexpected(sax.error());
  read.duplicate_key = sax.duplicate_key();
  read.id_text = sax.id_text();
  return read;
}

}  // namespace brevo::mcp
