/*
 * Splits text into characters with byte ranges and a kind each, so later steps can work by
 * character and still cut the text by byte. build_char_index decodes one character after another
 * and has classify_char label it.
 */
#include "chnum/char_index.h"

#include "chnum/char_sets.h"
#include "chnum/utf8.h"

namespace brevo::chnum {
namespace {

bool is_punctuation(char32_t ch) {
  // The full stop is excluded because classify_char counts it as a decimal point.
  if (ch < 0x80U) {
    return (ch >= 0x21U && ch <= 0x2FU && ch != U'.') || (ch >= 0x3AU && ch <= 0x40U) || (ch >= 0x5BU && ch <= 0x60U) ||
           (ch >= 0x7BU && ch <= 0x7EU);
  }
  switch (ch) {
    case U'！':
    case U'（':
    case U'）':
    case U'，':
    case U'：':
    case U'；':
    case U'？':
    case U'\u2018':
    case U'\u2019':
    case U'\u201C':
    case U'\u201D':
    case U'、':
    case U'。':
      return true;
    default:
      return false;
  }
}

}  // namespace

CharKind classify_char(char32_t ch) {
  if (cs::is_chinese_digit(ch)) return CharKind::ChineseDigit;
  if (cs::is_small_unit(ch) || cs::is_big_unit(ch)) return CharKind::ChineseUnit;
  // 点 gets this kind wherever it stands, without regard to its neighbours.
  if (ch == cs::kPoint || ch == U'.') return CharKind::DecimalPoint;
  if (cs::is_ascii_letter(ch)) return CharKind::AsciiLetter;
  if (cs::is_ascii_digit(ch)) return CharKind::AsciiDigit;
  if (is_punctuation(ch)) return CharKind::Punctuation;
  return CharKind::Other;
}

std::vector<CharInfo> build_char_index(std::string_view text) {
  std::vector<CharInfo> chars;
  // Chinese text averages three bytes a character; reserving a third avoids regrowth.
  chars.reserve(text.size() / 3 + 4);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 1;
    const char32_t ch = decode_utf8_at(text, pos, length);
    // Each range starts where the last one ended, so the ranges cover the text without gaps: 三点
    // gives [0,3) ChineseDigit and [3,6) DecimalPoint.
    chars.push_back(CharInfo{pos, pos + length, ch, classify_char(ch)});
    pos += length;
  }
  return chars;
}

}  // namespace brevo::chnum
