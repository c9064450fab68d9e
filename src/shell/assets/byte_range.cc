/*
 * Turns a Range header into inclusive byte positions within a file, the whole file, or a refusal.
 * Syntax is judged before the file size, so malformed input yields the whole file even when its
 * start lies past the end.
 */
#include "shell/assets/byte_range.h"
#include "shell/bridge/http_text.h"

#include <charconv>
#include <optional>

namespace brevo::shell {

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow and trailing characters both fail: "12x" is no number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  header = trim_http_whitespace(header);
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return WholeFile{};
  std::string_view spec = trim_http_whitespace(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return WholeFile{};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  std::string_view first_text = trim_http_whitespace(spec.substr(0, dash));
  std::string_view last_text = trim_http_whitespace(spec.substr(dash + 1));

  if (first_text.empty()) {  // suffix range: the last n bytes
    auto suffix = number(last_text);
    if (!suffix) return WholeFile{};
    if (*suffix == 0 || size == 0) return Unsatisfiable{};
    // A suffix longer than the file is cut to its size. With size 1000, "bytes=-300" gives 700 to
    // 999.
    std::uint64_t n = *suffix < size ? *suffix : size;
    return ByteRange{size - n, size - 1};
  }
  auto first = number(first_text);
  if (!first) return WholeFile{};
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = number(last_text);
    if (!last || *last < *first) return WholeFile{};
  }
  // This also catches size 0, so size - 1 below cannot wrap.
  if (*first >= size) return Unsatisfiable{};
  // With size 1000, "bytes=900-2000" ends at 999.
  std::uint64_t end = last && *last < size ? *last : size - 1;
  return ByteRange{*first, end};
}

}  // namespace brevo::shell
