#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checking and repair for text that comes from outside (files, paths, stored records).
namespace brevo::text {

// One decoded character: its scalar value and its length in bytes. A malformed byte decodes
// as U+FFFD with length 1 (a well-formed U+FFFD is 3 bytes long, so the two never mix).
struct DecodedChar {
  char32_t value;
  std::size_t length;

  bool malformed() const { return value == 0xFFFD && length == 1; }
};

// The character starting at `text[at]` (at < text.size()). Overlong forms, surrogates and
// values past U+10FFFF are malformed.
DecodedChar decode_utf8(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t value);

bool is_valid_utf8(std::string_view text);

// How a broken sequence is replaced. The two differ only for a sequence that starts well and
// breaks off (an "\xE4\xBD" cut short): EachByte puts one U+FFFD per byte of it,
// MaximalSubpart one for the whole well-formed beginning (Unicode's recommended practice, and
// what the JSON writer's replacing mode does).
enum class Repair { EachByte, MaximalSubpart };

// The text with every malformed sequence replaced by U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text, Repair how);

// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// The C0 and C1 control characters and DEL.
bool is_control(char32_t c);
// Whether the text holds a control character (as decoded).
bool has_control_character(std::string_view text);
// Without leading and trailing White_Space characters; cuts only at character boundaries.
std::string_view trim_white_space(std::string_view text);
// Characters counted as decoded (a malformed byte counts as one).
std::size_t count_chars(std::string_view text);

}  // namespace brevo::text
