#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the speech core needs of text beyond base's UTF-8 helpers: code points with their
// offsets, the first and last character, Unicode letter-or-digit classes and one-sided trims.
namespace brevo::transcribe::text {

// One code point of a UTF-8 text and where it lies. Malformed bytes decode as U+FFFD, one each.
struct CodePoint {
  char32_t value = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

std::vector<CodePoint> code_points(std::string_view utf8);
// The first and the last code point (0 for an empty text).
char32_t first_char(std::string_view utf8);
char32_t last_char(std::string_view utf8);

// Whether a code point lies in the closed range [lo, hi] (script blocks are named that way).
constexpr bool in_range(char32_t ch, char32_t lo, char32_t hi) { return ch >= lo && ch <= hi; }

// The White_Space property of Unicode.
bool is_white_space(char32_t ch);
// Alphabetic or numeric in the Unicode sense (ASCII letters and digits included).
bool is_alphanumeric(char32_t ch);

// Unicode white space removed at both ends, at the start, at the end.
std::string_view trim(std::string_view utf8);
std::string_view trim_start(std::string_view utf8);
std::string_view trim_end(std::string_view utf8);

}  // namespace brevo::transcribe::text
