#pragma once

// The character sets the readers, rules and token scan share. Each test names
// its exact members, because the sets differ in small ways (幺, 两, 负, 点).
namespace brevo::chnum::cs {

inline constexpr char32_t kZero = U'零';
inline constexpr char32_t kZeroCircle = U'〇';
inline constexpr char32_t kYao = U'幺';
inline constexpr char32_t kLiang = U'两';
inline constexpr char32_t kTen = U'十';
inline constexpr char32_t kHundred = U'百';
inline constexpr char32_t kThousand = U'千';
inline constexpr char32_t kWan = U'万';
inline constexpr char32_t kYi = U'亿';
inline constexpr char32_t kMinus = U'负';
inline constexpr char32_t kPoint = U'点';

constexpr bool is_zero(char32_t c) { return c == kZero || c == kZeroCircle; }

// 一 to 九 with 两 as 2; 幺 and the zeros give -1.
constexpr int nonzero_digit_value(char32_t c) {
  switch (c) {
    case U'一':
      return 1;
    case U'二':
    case U'两':
      return 2;
    case U'三':
      return 3;
    case U'四':
      return 4;
    case U'五':
      return 5;
    case U'六':
      return 6;
    case U'七':
      return 7;
    case U'八':
      return 8;
    case U'九':
      return 9;
    default:
      return -1;
  }
}

// 一 to 九 only (not 两, not 幺): the digits a minute or a spoken tail may use.
constexpr int strict_digit_value(char32_t c) { return c == kLiang ? -1 : nonzero_digit_value(c); }

// Digits read one at a time: 〇 零 0, 一 幺 1, 二 2 … 九 9; 两 is not one (-1).
constexpr int plain_digit_value(char32_t c) {
  if (is_zero(c)) return 0;
  if (c == kYao) return 1;
  return strict_digit_value(c);
}

// The ChineseDigit class: 零 〇 一 二 两 三 四 五 六 七 八 九 幺.
constexpr bool is_chinese_digit(char32_t c) { return is_zero(c) || c == kYao || nonzero_digit_value(c) > 0; }

constexpr bool is_small_unit(char32_t c) { return c == kTen || c == kHundred || c == kThousand; }
constexpr bool is_big_unit(char32_t c) { return c == kWan || c == kYi; }

// NUMERAL_CHARS: the 17 characters the accumulator understands.
constexpr bool is_numeral_char(char32_t c) {
  return is_zero(c) || nonzero_digit_value(c) > 0 || is_small_unit(c) || is_big_unit(c);
}

constexpr bool is_numeral_or_minus(char32_t c) { return c == kMinus || is_numeral_char(c); }

constexpr bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Plain digit characters map to one ASCII digit each.
constexpr char plain_digit_ascii(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<char>(c);
  return static_cast<char>('0' + plain_digit_value(c));
}

}  // namespace brevo::chnum::cs
