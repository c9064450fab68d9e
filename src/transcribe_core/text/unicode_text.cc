#include "transcribe_core/text/unicode_text.h"

#include <cwctype>
#include <locale>

namespace brevo::transcribe::text {

namespace {

CodePoint decode_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, i, 1};
  char32_t value = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, i, 1};
    value = (value << 6) | (b & 0x3Fu);
  }
  return {value, i, len};
}

// glibc's C.UTF-8 locale classifies the whole of Unicode; it is read-only once built.
const std::ctype<wchar_t>& unicode_ctype() {
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  return std::use_facet<std::ctype<wchar_t>>(locale);
}

}  // namespace

std::vector<CodePoint> code_points(std::string_view utf8) {
  std::vector<CodePoint> out;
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
  std::size_t i = utf8.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80 && utf8.size() - i < 4) --i;
  CodePoint cp = decode_at(utf8, i);
  return cp.offset + cp.length == utf8.size() ? cp.value : 0xFFFD;
}

void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

bool is_white_space(char32_t ch) {
  return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
         (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
         ch == 0x3000;
}

bool is_alphanumeric(char32_t ch) {
  if (ch < 0x80) return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  return unicode_ctype().is(std::ctype_base::alnum, static_cast<wchar_t>(ch));
}

std::string_view trim_start(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    CodePoint cp = decode_at(utf8, i);
    if (!is_white_space(cp.value)) break;
    i += cp.length;
  }
  return utf8.substr(i);
}

std::string_view trim_end(std::string_view utf8) {
  while (!utf8.empty()) {
    char32_t ch = last_char(utf8);
    if (!is_white_space(ch)) break;
    std::string tmp;
    append_utf8(tmp, ch);
    utf8.remove_suffix(tmp.size());
  }
  return utf8;
}

std::string_view trim(std::string_view utf8) { return trim_end(trim_start(utf8)); }

}  // namespace brevo::transcribe::text
