#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Not base/text: chnum must stay dependency-free, so it keeps its own UTF-8 code.
namespace brevo::chnum {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Copies the bytes, replacing every ill-formed sequence by U+FFFD, so that
// the normaliser always works on (and returns) well-formed text.
std::string to_valid_utf8(std::string_view bytes);

// Decodes one character of well-formed UTF-8 at `pos`; `length` receives its
// byte length. The caller guarantees the text is well-formed.
char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& length);

void append_utf8(std::string& out, char32_t ch);

}  // namespace brevo::chnum
