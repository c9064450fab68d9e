/*
 * Reads JSON text front to back through one byte position that only moves forward, turning each
 * value into a C++ type as it is met. A typed read skips whitespace, chooses by the next byte,
 * then hands over to the shared string, number or literal parser; a byte that does not fit ends in
 * a thrown message carrying line and column. Objects and arrays are walked by a begin step and a
 * repeated next step, which share a stack holding one flag per open container. The caller must
 * consume each value before asking for the next member or element, since the separator is looked
 * for right where the last value ended.
 */
#include "base/json/json_cursor.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/text/utf8.h"

namespace brevo {

namespace {

// Tests plain ASCII digits, so the answer does not depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How a found string is shown in a message: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string JsonCursor::position_suffix(std::size_t consumed) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, consumed - line_start);
}

void JsonCursor::fail(std::string_view description) const {
  throw JsonFault(std::string(description) + position_suffix(pos_));
}

// Reports the offending byte as if it had been consumed, so the column points at it. At the end of
// the text there is no such byte and the position stays put.
void JsonCursor::fail_at_next(std::string_view description) {
  throw JsonFault(std::string(description) + position_suffix(pos_ < text_.size() ? pos_ + 1 : pos_));
}

void JsonCursor::fail_missing(std::string_view key) const { fail(fmt::format("missing field `{}`", key)); }

void JsonCursor::fail_duplicate(std::string_view key) const { fail(fmt::format("duplicate field `{}`", key)); }

// The message also lists the names that would have been accepted, in the caller's order.
void JsonCursor::fail_unknown_field(std::string_view key, std::span<const std::string_view> expected) const {
  fail(fmt::format("unknown field `{}`, expected {}", key, expected_names(expected)));
}

void JsonCursor::skip_whitespace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Skips whitespace for good but leaves the returned byte unread, so a caller that accepts it must
// advance `pos_` itself.
std::optional<char> JsonCursor::peek() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

// Matches byte by byte so the failure lands on the first wrong one: "nul" reports the end of the
// text, "nulx" the x. What follows the literal is left for the next read to judge.
void JsonCursor::expect_literal(std::string_view literal) {
  for (char expected : literal) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_] != expected) fail_at_next("expected ident");
    ++pos_;
  }
}

// Expects the opening quote to be consumed already and consumes the closing one. Returns the text
// with escapes resolved, so names written with different escapes compare equal afterwards.
std::string JsonCursor::parse_string_body() {
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    char c = text_[pos_];
    auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return out;
    }
    // A raw control byte must be escaped in JSON. It is consumed before failing so that the column
    // includes it.
    if (byte < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      // Unescaped text is checked and copied one whole UTF-8 sequence at a time, so a malformed
      // byte fails the read instead of reaching the result.
      text::DecodedChar decoded = text::decode_utf8(text_, pos_);
      if (decoded.malformed()) {
        ++pos_;
        fail("invalid unicode code point");
      }
      out.append(text_.substr(pos_, decoded.length));
      pos_ += decoded.length;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    char escape = text_[pos_++];
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Reads exactly four hex digits, shifting the value left by four bits for each. A digit is
        // consumed before it is checked, so the failure position includes the bad one.
        auto hex4 = [&]() -> std::uint32_t {
          std::uint32_t value = 0;
          for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) fail("EOF while parsing a string");
            char h = text_[pos_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
              value |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
              value |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              value |= static_cast<std::uint32_t>(h - 'A' + 10);
            else
              fail("invalid escape");
          }
          return value;
        };
        std::uint32_t code = hex4();
        // A low surrogate has meaning only after a high one, so it cannot come first.
        if (code >= 0xDC00 && code <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            fail("unexpected end of hex escape");
          }
          pos_ += 2;
          std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, code);
        break;
      }
      default:
        fail("invalid escape");
    }
  }
}

// The caller must have seen '-' or a digit at `pos_`, as the first byte is read without an end
// check. The grammar is walked by hand first because the conversion functions accept forms JSON
// does not, then the matched bytes are converted.
JsonCursor::Number JsonCursor::parse_number() {
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  if (!is_digit(text_[pos_])) fail_at_next("invalid number");
  bool is_float = false;
  // A leading zero must be the whole integer part: 0 and 0.5 pass, 01 fails at the 1.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) fail_at_next("invalid number");
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_at_next("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_at_next("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  // The copy gives `strtod` the terminating null it needs, which a view into the text would lack.
  std::string token(text_.substr(start, pos_ - start));
  Number number{};
  if (!is_float) {
    if (!negative) {
      // An integer that does not fit fails this conversion and falls through to floating point:
      // 18446744073709551615 stays an integer, 18446744073709551616 becomes a double.
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), number.unsigned_value);
      if (ec == std::errc() && end == token.data() + token.size()) {
        number.kind = Number::Kind::Unsigned;
        return number;
      }
    } else {
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), number.negative_value);
      if (ec == std::errc() && end == token.data() + token.size()) {
        number.kind = Number::Kind::Negative;
        return number;
      }
    }
  }
  // Fractions, exponents and integers beyond 64 bits are read as floating point.
  number.kind = Number::Kind::Float;
  number.float_value = std::strtod(token.c_str(), nullptr);
  // An exponent too large, as in 1e400, converts to infinity, which JSON cannot express, so it is
  // refused.
  if (!std::isfinite(number.float_value)) fail("number out of range");
  return number;
}

// Scalars are parsed in full both to quote them and to place the error after them. If the scalar
// is itself malformed, that parser's own failure is thrown instead. Containers are named by kind
// alone, with the position at their opening bracket.
void JsonCursor::fail_invalid_type(std::string_view expecting) {
  auto c = peek();
  if (!c) fail("EOF while parsing a value");
  std::string found;
  switch (*c) {
    case 'n':
      expect_literal("null");
      found = "null";
      break;
    case 't':
      expect_literal("true");
      found = "boolean `true`";
      break;
    case 'f':
      expect_literal("false");
      found = "boolean `false`";
      break;
    case '"':
      ++pos_;
      found = "string " + quoted_for_message(parse_string_body());
      break;
    case '[':
      fail_at_next(invalid_type_text("sequence", expecting));
    case '{':
      fail_at_next(invalid_type_text("map", expecting));
    default:
      if (*c == '-' || is_digit(*c)) {
        Number n = parse_number();
        if (n.kind == Number::Kind::Unsigned)
          found = fmt::format("integer `{}`", n.unsigned_value);
        else if (n.kind == Number::Kind::Negative)
          found = fmt::format("integer `{}`", n.negative_value);
        else
          found = fmt::format("floating point `{}`", float_display(n.float_value));
      } else {
        fail_at_next("expected value");
      }
  }
  fail(invalid_type_text(found, expecting));
}

void JsonCursor::begin_object(std::string_view expecting) {
  auto c = peek();
  if (!c) fail("EOF while parsing a value");
  if (*c != '{') fail_invalid_type(expecting);
  ++pos_;
  // '1' means nothing has been read yet in this container, so no comma is due. The matching pop
  // happens when the next step meets the closing bracket.
  first_flags_.push_back('1');
}

// Leaves the cursor just after the colon, with the unescaped name in `key`, or returns false once
// the closing brace is consumed. After false the flag on top belongs to the enclosing container
// again.
bool JsonCursor::next_member(std::string& key) {
  auto c = peek();
  if (!c) fail("EOF while parsing an object");
  bool first = first_flags_.back() == '1';
  if (*c == '}') {
    ++pos_;
    first_flags_.pop_back();
    return false;
  }
  // From the second member on, a comma is required and a brace right after it is refused. In
  // {"a":1,} the first call takes "a", the second takes the comma and fails on the brace.
  if (!first) {
    if (*c != ',') fail_at_next("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (!c) fail("EOF while parsing an object");
    if (*c == '}') fail_at_next("trailing comma");
  }
  first_flags_.back() = '0';
  if (*c != '"') fail_at_next("key must be a string");
  ++pos_;
  key = parse_string_body();
  c = peek();
  if (!c) fail("EOF while parsing an object");
  if (*c != ':') fail_at_next("expected `:`");
  ++pos_;
  return true;
}

void JsonCursor::begin_array(std::string_view expecting) {
  auto c = peek();
  if (!c) fail("EOF while parsing a value");
  if (*c != '[') fail_invalid_type(expecting);
  ++pos_;
  first_flags_.push_back('1');
}

// Returning true only means that something other than ']' stands where an element should. The
// element's own reader decides whether it is a value, so [,1] passes here and fails there.
bool JsonCursor::next_element() {
  auto c = peek();
  if (!c) fail("EOF while parsing a list");
  bool first = first_flags_.back() == '1';
  if (*c == ']') {
    ++pos_;
    first_flags_.pop_back();
    return false;
  }
  if (!first) {
    if (*c != ',') fail_at_next("expected `,` or `]`");
    ++pos_;
    c = peek();
    if (!c) fail("EOF while parsing a list");
    if (*c == ']') fail_at_next("trailing comma");
  }
  first_flags_.back() = '0';
  return true;
}

// An 'n' commits to null: "nope" fails here and does not return false. Any other byte, or the end
// of the text, is left for the next read.
bool JsonCursor::take_null() {
  auto c = peek();
  if (c && *c == 'n') {
    expect_literal("null");
    return true;
  }
  return false;
}

bool JsonCursor::read_bool() {
  auto c = peek();
  if (c && *c == 't') {
    expect_literal("true");
    return true;
  }
  if (c && *c == 'f') {
    expect_literal("false");
    return false;
  }
  fail_invalid_type("a boolean");
}

std::string JsonCursor::read_string() {
  auto c = peek();
  if (c && *c == '"') {
    ++pos_;
    return parse_string_body();
  }
  fail_invalid_type("a string");
}

std::optional<std::string> JsonCursor::read_optional_string() {
  if (take_null()) return std::nullopt;
  return read_string();
}

std::filesystem::path JsonCursor::read_path() {
  auto c = peek();
  if (c && *c == '"') {
    ++pos_;
    return std::filesystem::path(parse_string_body());
  }
  fail_invalid_type("path string");
}

// The kind comes from how the number is written, so 5.0 and 5e0 are refused as floating point
// although whole.
std::uint64_t JsonCursor::read_u64() {
  auto c = peek();
  if (!c || !(*c == '-' || is_digit(*c))) fail_invalid_type("u64");
  Number n = parse_number();
  if (n.kind == Number::Kind::Unsigned) return n.unsigned_value;
  if (n.kind == Number::Kind::Negative)
    fail(fmt::format("invalid value: integer `{}`, expected u64", n.negative_value));
  fail(invalid_type_text("floating point `" + float_display(n.float_value) + "`", "u64"));
}

std::uint32_t JsonCursor::read_u32() {
  auto c = peek();
  if (!c || !(*c == '-' || is_digit(*c))) fail_invalid_type("u32");
  Number n = parse_number();
  if (n.kind == Number::Kind::Unsigned) {
    // Range-checked before narrowing, as the cast would otherwise wrap: 4294967296 would become 0.
    if (n.unsigned_value > std::numeric_limits<std::uint32_t>::max()) {
      fail(fmt::format("invalid value: integer `{}`, expected u32", n.unsigned_value));
    }
    return static_cast<std::uint32_t>(n.unsigned_value);
  }
  if (n.kind == Number::Kind::Negative)
    fail(fmt::format("invalid value: integer `{}`, expected u32", n.negative_value));
  fail(invalid_type_text("floating point `" + float_display(n.float_value) + "`", "u32"));
}

std::int64_t JsonCursor::read_i64() {
  auto c = peek();
  if (!c || !(*c == '-' || is_digit(*c))) fail_invalid_type("i64");
  Number n = parse_number();
  if (n.kind == Number::Kind::Negative) return n.negative_value;
  if (n.kind == Number::Kind::Unsigned) {
    // Non-negative integers arrive as unsigned, so the upper half of that range must be refused
    // before the cast; 9223372036854775808 is the first to fail.
    if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(fmt::format("invalid value: integer `{}`, expected i64", n.unsigned_value));
    }
    return static_cast<std::int64_t>(n.unsigned_value);
  }
  fail(invalid_type_text("floating point `" + float_display(n.float_value) + "`", "i64"));
}

std::optional<std::uint64_t> JsonCursor::read_optional_u64() {
  if (take_null()) return std::nullopt;
  return read_u64();
}

// Names are compared exactly, case included, after escapes are resolved, and the first match gives
// the index. A value that is not a string fails as "expected value", without the type description
// other reads give.
std::size_t JsonCursor::read_enum(std::span<const std::string_view> names) {
  auto c = peek();
  if (!c) fail("EOF while parsing a value");
  if (*c != '"') fail_at_next("expected value");
  ++pos_;
  std::string text = parse_string_body();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  fail(fmt::format("unknown variant `{}`, expected {}", text, expected_names(names)));
}

// Skipped text is still held to the full grammar, including UTF-8 in strings and the range of
// numbers. Names are parsed and dropped, so a repeat inside a skipped object goes unnoticed.
void JsonCursor::skip_value() {
  // Iterative, so nesting depth is limited only by memory.
  std::string open;
  // Runs for every member, after '{' or a comma, so that the main loop always starts at a value.
  auto read_key_and_colon = [&] {
    auto c = peek();
    if (!c) fail("EOF while parsing an object");
    if (*c == '}') fail_at_next("trailing comma");
    if (*c != '"') fail_at_next("key must be a string");
    ++pos_;
    parse_string_body();
    c = peek();
    if (!c) fail("EOF while parsing an object");
    if (*c != ':') fail_at_next("expected `:`");
    ++pos_;
  };
  for (;;) {
    auto c = peek();
    if (!c) fail("EOF while parsing a value");
    // Stays true for scalars and empty containers, which are complete at once. A container with
    // content clears it, and the loop goes round to read its first value.
    bool value_done = true;
    switch (*c) {
      case '{': {
        ++pos_;
        auto next = peek();
        if (next && *next == '}') {
          ++pos_;
        } else {
          if (next && *next != '"') fail_at_next("key must be a string");
          read_key_and_colon();
          open.push_back('{');
          value_done = false;
        }
        break;
      }
      case '[': {
        ++pos_;
        auto next = peek();
        if (next && *next == ']') {
          ++pos_;
        } else {
          if (!next) fail("EOF while parsing a list");
          open.push_back('[');
          value_done = false;
        }
        break;
      }
      case '"':
        ++pos_;
        parse_string_body();
        break;
      case 't':
        expect_literal("true");
        break;
      case 'f':
        expect_literal("false");
        break;
      case 'n':
        expect_literal("null");
        break;
      default:
        if (*c == '-' || is_digit(*c)) {
          parse_number();
        } else {
          fail_at_next("expected value");
        }
    }
    if (!value_done) continue;
    // After a finished value, closes as many containers as end here. In [[1],2] the first ']' pops
    // the inner array, then the comma leaves this loop to read 2; the last ']' empties the stack
    // and the skip is done.
    for (;;) {
      if (open.empty()) return;
      char top = open.back();
      auto next = peek();
      if (!next) fail(top == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
      if (*next == ',') {
        ++pos_;
        if (top == '{') {
          read_key_and_colon();
        } else {
          auto after = peek();
          if (after && *after == ']') fail_at_next("trailing comma");
        }
        break;
      }
      if ((top == '{' && *next == '}') || (top == '[' && *next == ']')) {
        ++pos_;
        open.pop_back();
        continue;
      }
      fail_at_next(top == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
    }
  }
}

// Call once after the outermost value; without it, text such as "1 2" would be read as 1 and the
// rest ignored.
void JsonCursor::expect_end() {
  skip_whitespace();
  if (pos_ < text_.size()) fail_at_next("trailing characters");
}

}  // namespace brevo
