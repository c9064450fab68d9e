/*
 * Reads YAML nodes into numbers, strings and lists under strict rules and reports the first fault
 * by throwing ReadError with the path, the reason and, where known, the position. Document parses
 * the text and keeps it, because an empty value and a written null look alike in the node tree.
 * Record checks a mapping once, on construction, and then looks keys up by name; the nodes it
 * returns go to the read functions. Integers are first parsed into a sign and a 128-bit magnitude
 * and then checked against the target range. A Record refers to its Document, which must outlive
 * it.
 */
#include "transcribe_core/config_loader/yaml_record_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace brevo::transcribe::yaml_rules {

namespace {

__extension__ typedef unsigned __int128 u128;

[[noreturn]] void fail(const std::string& path, const YAML::Node* at, const std::string& message) {
  std::string text = path.empty() ? message : path + ": " + message;
  if (at != nullptr && at->IsDefined()) {
    const auto mark = at->Mark();
    if (!mark.is_null()) text += fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
  }
  throw ReadError(text);
}

// yaml-cpp tags quoted scalars with "!", so a quoted "16000" counts as text and the number readers
// refuse it.
bool is_plain(const YAML::Node& node) { return node.Tag() != "!"; }

std::string kind_of(const Document& doc, const YAML::Node& node) {
  if (!node.IsDefined() || node.IsNull()) return "unit value";
  if (node.IsMap()) return "map";
  if (node.IsSequence()) return "sequence";
  const std::string& s = node.Scalar();
  if (is_plain(node)) {
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
      return fmt::format("boolean `{}`", s);
    }
  }
  (void)doc;
  return fmt::format("string \"{}\"", s);
}

// Sign and magnitude stay apart so that each reader can apply its own limit to either side of
// zero. Once overflow is set, magnitude no longer holds the number.
struct Integer {
  bool negative = false;
  u128 magnitude = 0;
  bool overflow = false;
};

// Returns nothing for text that is not an integer, but sets overflow for one that is too large, so
// callers can tell a wrong type from a wrong value. "-0x1F" gives negative and 1 * 16 + 15 = 31;
// "010" is decimal 10.
std::optional<Integer> parse_integer(std::string_view s) {
  Integer v;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    v.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // More than two characters are required so that a digit follows the prefix; a bare "0x" is read
  // as decimal and fails at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    // Tests before multiplying, since the product itself would wrap. With a maximum of 255, base
    // 10 and digit 6, the bound is 249 / 10 = 24: 246 fits, 256 does not. The scan goes on after
    // an overflow, so a later bad character still makes the text a non-integer.
    if (v.magnitude > (~u128{0} - digit) / base)
      v.overflow = true;
    else
      v.magnitude = v.magnitude * base + digit;
  }
  return v;
}

// Accepts "5.", ".5" and "1e3", but not ".", "1e" or a bare "inf". The .nan forms are compared
// with the sign still in place, so "-.nan" is no float. Plain decimal integers match too, which is
// why callers try parse_integer first.
bool is_yaml_float(std::string_view s) {
  std::string_view t = s;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (t == ".inf" || t == ".Inf" || t == ".INF") return true;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  std::size_t i = 0, digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

const YAML::Node& scalar_or_fail(const Document& doc, const YAML::Node& node, const std::string& path,
                                 std::string_view expected) {
  if (!node.IsDefined() || node.IsNull() || !node.IsScalar()) {
    fail(path, &node, fmt::format("invalid type: {}, expected {}", kind_of(doc, node), expected));
  }
  return node;
}

std::string describe_number(std::string_view s) {
  return is_yaml_float(s) ? fmt::format("floating point `{}`", s) : fmt::format("string \"{}\"", s);
}

// max is inclusive. A fraction such as 1.5 is reported as an invalid type, an integer outside the
// range as an invalid value.
u128 read_unsigned(const Document& doc, const YAML::Node& node, const std::string& path, std::string_view type,
                   u128 max) {
  scalar_or_fail(doc, node, path, type);
  const std::string& s = node.Scalar();
  auto v = is_plain(node) ? parse_integer(s) : std::nullopt;
  if (!v) {
    const std::string kind = is_plain(node) ? describe_number(s) : fmt::format("string \"{}\"", s);
    fail(path, &node, fmt::format("invalid type: {}, expected {}", kind, type));
  }
  // "-0" passes as 0; other negative numbers are refused.
  if ((v->negative && v->magnitude != 0) || v->overflow || v->magnitude > max) {
    fail(path, &node, fmt::format("invalid value: integer `{}`, expected {}", s, type));
  }
  return v->magnitude;
}

}  // namespace

// Loads all documents, not just the first, so that a second one can be detected and refused. text_
// must stay as parsed, because is_explicit_null() uses node positions as offsets into it.
Document::Document(std::string text) : text_(std::move(text)) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(text_);
  } catch (const YAML::Exception& e) {
    throw ReadError(e.what());
  }
  if (docs.empty()) throw ReadError("EOF while parsing a value");
  if (docs.size() > 1) throw ReadError("deserializing from YAML containing more than one document is not supported");
  root_ = docs.front();
}

// Looks at the source text where the node is marked: a written null has `~` or the word there. A
// position at or past the end means that nothing was written.
bool Document::is_explicit_null(const YAML::Node& node) const {
  if (!node.IsDefined() || !node.IsNull()) return false;
  const auto mark = node.Mark();
  if (mark.is_null() || mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= text_.size()) return false;
  std::string_view at = std::string_view(text_).substr(static_cast<std::size_t>(mark.pos));
  if (at.starts_with("~")) return true;
  for (std::string_view word : {"null", "Null", "NULL"}) {
    if (at.starts_with(word)) {
      if (at.size() == word.size()) return true;
      const unsigned char next = static_cast<unsigned char>(at[word.size()]);
      // The word has to end here, or text such as `nullable` or `null_count` at this position
      // would pass for a null.
      if (!std::isalnum(next) && next != '_' && next != '-') return true;
    }
  }
  return false;
}

Record::Record(const Document& doc, const YAML::Node& node, std::string_view record_name, std::string path)
    : doc_(doc), record_name_(record_name), path_(std::move(path)) {
  const std::string expected = fmt::format("struct {}", record_name);
  // node_ keeps its default value here, so find() gives nothing and required() reports the missing
  // field. A written null goes on to the next check and fails as "unit value".
  if (node.IsDefined() && node.IsNull() && !doc.is_explicit_null(node)) return;  // empty record
  if (!node.IsDefined() || !node.IsMap()) {
    fail(path_, &node, fmt::format("invalid type: {}, expected {}", kind_of(doc, node), expected));
  }
  // find() returns the first match, so without this check a repeated key would be silently
  // ignored. Keys that are not scalars are skipped, as no lookup by name can reach them.
  std::set<std::string> seen;
  for (const auto& entry : node) {
    const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
    if (!entry.first.IsScalar()) continue;
    if (!seen.insert(key).second) {
      fail(path_, &entry.first, fmt::format("duplicate entry with key \"{}\"", key));
    }
  }
  node_ = node;
}

// Compares the exact text, including case. A key with a null value is still returned; the caller
// decides what that means.
std::optional<YAML::Node> Record::find(std::string_view key) const {
  if (!node_.IsDefined() || !node_.IsMap()) return std::nullopt;
  for (const auto& entry : node_) {
    if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.second;
  }
  return std::nullopt;
}

// Checks only that the key is there; a null value is left to whichever reader gets the node. The
// position reported is that of the record, since a missing key has none.
YAML::Node Record::required(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    fail(path_, node_.IsDefined() ? &node_ : nullptr, fmt::format("missing field `{}`", key));
  }
  return *value;
}

std::string Record::child_path(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

bool is_null(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

std::uint32_t read_u32(const Document& doc, const YAML::Node& node, const std::string& path) {
  return static_cast<std::uint32_t>(read_unsigned(doc, node, path, "u32", std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t read_usize(const Document& doc, const YAML::Node& node, const std::string& path) {
  return static_cast<std::uint64_t>(read_unsigned(doc, node, path, "usize", std::numeric_limits<std::uint64_t>::max()));
}

std::int32_t read_i32(const Document& doc, const YAML::Node& node, const std::string& path) {
  scalar_or_fail(doc, node, path, "i32");
  const std::string& s = node.Scalar();
  auto v = is_plain(node) ? parse_integer(s) : std::nullopt;
  if (!v) {
    const std::string kind = is_plain(node) ? describe_number(s) : fmt::format("string \"{}\"", s);
    fail(path, &node, fmt::format("invalid type: {}, expected i32", kind));
  }
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  const u128 limit = v->negative ? u128{2147483648u} : u128{2147483647u};
  if (v->overflow || v->magnitude > limit)
    fail(path, &node, fmt::format("invalid value: integer `{}`, expected i32", s));
  // Negating in 64 bits is needed because 2147483648 does not fit an int32_t before its sign is
  // applied.
  const auto magnitude = static_cast<std::int64_t>(v->magnitude);
  return static_cast<std::int32_t>(v->negative ? -magnitude : magnitude);
}

float read_f32(const Document& doc, const YAML::Node& node, const std::string& path) {
  scalar_or_fail(doc, node, path, "f32");
  const std::string& s = node.Scalar();
  if (is_plain(node)) {
    // Integer forms come first, so `1` gives 1.0 and `0x10` gives 16.0; the float syntax below has
    // no base prefixes.
    if (auto v = parse_integer(s)) {
      const double value = static_cast<double>(v->magnitude);
      return static_cast<float>(v->negative ? -value : value);
    }
    if (is_yaml_float(s)) {
      // std::from_chars does not accept a leading plus, so the sign is taken off here and applied
      // at the end. t is not empty, because is_yaml_float() has matched.
      std::string_view t = s;
      bool negative = false;
      if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
      }
      double value = 0.0;
      if (t == ".inf" || t == ".Inf" || t == ".INF")
        value = std::numeric_limits<double>::infinity();
      else if (t == ".nan" || t == ".NaN" || t == ".NAN")
        value = std::numeric_limits<double>::quiet_NaN();
      else
        std::from_chars(t.data(), t.data() + t.size(), value);
      return static_cast<float>(negative ? -value : value);
    }
  }
  // Reached by text that is no number: `true` is named as a boolean, a quoted "1.5" as a string.
  const std::string kind = is_plain(node) ? kind_of(doc, node) : fmt::format("string \"{}\"", s);
  fail(path, &node, fmt::format("invalid type: {}, expected f32", kind));
}

// Takes any scalar as written, so an unquoted 1 gives "1". Nulls are refused.
std::string read_string(const Document& doc, const YAML::Node& node, const std::string& path) {
  scalar_or_fail(doc, node, path, "a string");
  return node.Scalar();
}

// The index goes into the path, so a bad third element is reported as "sil_pdf_ids[2]". One bad
// element fails the whole list; an empty sequence gives an empty vector.
std::vector<std::uint64_t> read_usize_list(const Document& doc, const YAML::Node& node, const std::string& path) {
  if (!node.IsDefined() || !node.IsSequence()) {
    fail(path, &node, fmt::format("invalid type: {}, expected a sequence", kind_of(doc, node)));
  }
  std::vector<std::uint64_t> values;
  for (std::size_t i = 0; i < node.size(); ++i)
    values.push_back(read_usize(doc, node[i], fmt::format("{}[{}]", path, i)));
  return values;
}

// Keeps the order of the file. An element written as a bare `~` or null is refused and has to be
// quoted to count as text.
std::vector<std::string> read_string_list(const Document& doc, const YAML::Node& node, const std::string& path) {
  if (!node.IsDefined() || !node.IsSequence()) {
    fail(path, &node, fmt::format("invalid type: {}, expected a sequence", kind_of(doc, node)));
  }
  std::vector<std::string> values;
  for (std::size_t i = 0; i < node.size(); ++i)
    values.push_back(read_string(doc, node[i], fmt::format("{}[{}]", path, i)));
  return values;
}

}  // namespace brevo::transcribe::yaml_rules
