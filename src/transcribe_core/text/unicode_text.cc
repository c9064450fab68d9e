/*
 * Walks UTF-8 text one code point at a time, forwards by decoded length and backwards by searching
 * for the last start, to split, classify and trim it. The trims return views into the caller's
 * bytes, which must outlive them.
 */
#include "transcribe_core/text/unicode_text.h"

#include <locale>

#include "base/text/utf8.h"

namespace brevo::transcribe::text {

namespace {

CodePoint decode_at(std::string_view s, std::size_t i) {
  const auto c = brevo::text::decode_utf8(s, i);
  return {c.value, i, c.length};
}

// glibc's C.UTF-8 locale classifies the whole of Unicode; it is read-only once built.
const std::ctype<wchar_t>& unicode_ctype() {
  // Built once, on first use. Without C.UTF-8 the classic locale takes over, which knows only
  // ASCII letters and digits.
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  return std::use_facet<std::ctype<wchar_t>>(locale);
}

// Where the character ending at the end of `s` starts.
std::size_t last_start(std::string_view s) {
  // `s` must not be empty, or the subtraction wraps around; the callers check first.
  std::size_t i = s.size() - 1;
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  // The start found counts only if its character ends exactly at the end. For C3 A9 the step back
  // reaches 0 and length 2 fits; for 61 80 the letter ends at 1, not 2, so the stray byte stands
  // alone.
  const auto c = brevo::text::decode_utf8(s, i);
  return i + c.length == s.size() ? i : s.size() - 1;
}

}  // namespace

std::vector<CodePoint> code_points(std::string_view utf8) {
  std::vector<CodePoint> out;
  // A code point takes at least one byte, so the byte count is enough room.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    out.push_back(decode_at(utf8, i));
    i += out.back().length;
  }
  return out;
}

char32_t first_char(std::string_view utf8) { return utf8.empty() ? 0 : decode_at(utf8, 0).value; }

char32_t last_char(std::string_view utf8) {
  if (utf8.empty()) return 0;
  return decode_at(utf8, last_start(utf8)).value;
}

bool is_white_space(char32_t ch) { return brevo::text::is_unicode_white_space(ch); }

bool is_alphanumeric(char32_t ch) {
  // ASCII is settled here without touching the locale.
  if (ch < 0x80) return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  return unicode_ctype().is(std::ctype_base::alnum, static_cast<wchar_t>(ch));
}

std::string_view trim(std::string_view utf8) { return brevo::text::trim_white_space(utf8); }

std::string_view trim_start(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = brevo::text::decode_utf8(utf8, i);
    if (!is_white_space(c.value)) break;
    i += c.length;
  }
  return utf8.substr(i);
}

std::string_view trim_end(std::string_view utf8) {
  while (!utf8.empty()) {
    const std::size_t start = last_start(utf8);
    if (!is_white_space(decode_at(utf8, start).value)) break;
    utf8 = utf8.substr(0, start);
  }
  return utf8;
}

}  // namespace brevo::transcribe::text
