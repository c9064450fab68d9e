/*
 * Builds the wording of read errors, so that readers working from raw text and from parsed values
 * describe a mismatch alike. The functions keep no state and build on one another only through the
 * float formatting. One of them shortens the parser's own messages, keeping the words around the
 * quoted input and cutting the input itself.
 */
#include "base/json/json_messages.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace brevo {

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Kept apart from the signed case because values above the signed 64-bit maximum would come
    // out negative there.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_display(value.get<double>()));
    case nlohmann::json::value_t::string:
      // Dumping the string adds the quotes and JSON escapes, so a line feed in it cannot split the
      // message.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string expected_names(std::span<const std::string_view> names) {
  auto tick = [](std::string_view n) { return fmt::format("`{}`", n); };
  if (names.empty()) return "nothing";
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string json_reader_error_text(std::string_view what) {
  // The reader names the token last, quoted, at most followed by what it expected instead.
  std::size_t start = std::string_view::npos;
  // The markers are tried in this order, and the first one found wins wherever it stands.
  for (std::string_view marker : {std::string_view("last read: '"), std::string_view("number overflow parsing '")}) {
    if (auto at = what.find(marker); at != std::string_view::npos) {
      start = at + marker.size();
      break;
    }
  }
  if (start == std::string_view::npos) return std::string(what);
  // Searching from the back passes over a similar sequence inside the quoted token. A message with
  // neither ending is returned whole, as are tokens of up to 40 bytes.
  std::size_t end = what.ends_with('\'') ? what.size() - 1 : what.rfind("'; expected ");
  if (end == std::string_view::npos || end < start || end - start <= kMaxEchoedInputBytes) return std::string(what);
  std::size_t kept = kMaxEchoedInputBytes;
  // Back to the start of a character: at most three continuation bytes precede it.
  for (int step = 0; step < 3 && kept > 0 && (static_cast<unsigned char>(what[start + kept]) & 0xc0) == 0x80; ++step)
    --kept;
  // A 100-byte ASCII token keeps 40 bytes and reads "...[cut 60 bytes]", followed by the closing
  // quote and any expectation. Stepping back inside a character raises the cut count to match.
  return fmt::format("{}...[cut {} bytes]{}", what.substr(0, start + kept), end - start - kept, what.substr(end));
}

std::string float_display(double value) {
  // Fixed notation writes every place out: the largest double takes 309 digits and the smallest
  // over 320 decimals, so 400 bytes are enough.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // 5 becomes "5.0", which sets it apart from an integer; infinities and NaN stay bare words.
  if (text.find('.') == std::string::npos && std::isfinite(value)) text += ".0";
  return text;
}

}  // namespace brevo
