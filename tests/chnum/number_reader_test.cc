/*
 * Tests the numeral readers in layers. The accumulator takes one character at a time and refuses
 * what breaks a numeral; the parser builds on the character index and finds numerals, abbreviated
 * numbers, digit runs and decimals from a given start. Positions in a match are character indexes
 * with an exclusive end, not byte offsets. The parser may stop before the text ends, so the tests
 * check the end as well as the digits.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chnum/char_index.h"
#include "chnum/parser/number_parser.h"

namespace brevo::chnum {
namespace {

struct Reading {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::optional<Reading> as_reading(const std::optional<NumberMatch>& match) {
  if (!match) return std::nullopt;
  return Reading{match->text, match->start_index, match->end_index};
}

// Feeds a whole numeral; returns the value or nothing when a character is refused.
std::optional<NumberValue> accumulate(std::string_view text) {
  NumberAccumulator acc;
  for (const CharInfo& c : build_char_index(text)) {
    // One refusal voids the whole text, unlike the parser, which may keep the part read so far.
    if (!acc.push_char(c.ch)) return std::nullopt;
  }
  return acc.value();
}

TEST(ChnumNumberAccumulator, ReadsNumeralsAndRefusesMalformedOnes) {
  // The last digit counts as ones here: 一百五 is 105, and the everyday reading 150 belongs to the
  // abbreviated form. Units must fall within a section, so 三百二百 is refused, and a unit needs
  // something to multiply, which rules out 百 and 零万.
  const std::vector<std::pair<std::string, std::optional<NumberValue>>> cases = {
      {"一百零五", 105},
      {"两千零二十", 2020},
      {"十五", 15},
      {"一百零十", 110},
      {"三万五千", 35000},
      {"一亿零五百万", 105000000},
      {"一百五", 105},
      {"九千九百九十九亿九千九百九十九万九千九百九十九", 999999999999},
      {"二三", std::nullopt},
      {"十十", std::nullopt},
      {"三百二百", std::nullopt},
      {"百", std::nullopt},
      {"一万亿", std::nullopt},
      {"万", std::nullopt},
      {"零万", std::nullopt},
      {"一百五零", std::nullopt},
      {"幺", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(accumulate(text), expected) << text;
}

TEST(ChnumNumberAccumulator, CompletenessChecks) {
  NumberAccumulator acc;
  for (const CharInfo& c : build_char_index("一百零五")) ASSERT_TRUE(acc.push_char(c.ch));
  EXPECT_TRUE(acc.strict_ok());
  EXPECT_TRUE(acc.lenient_ok());

  NumberAccumulator single;
  ASSERT_TRUE(single.push_char(U'三'));
  EXPECT_TRUE(single.lenient_ok());
  // A lone digit is a complete numeral only under the lenient check; the strict one wants more
  // than that.
  EXPECT_FALSE(single.strict_ok());

  NumberAccumulator refused;  // a refused unit still counts as offered and seen
  ASSERT_TRUE(refused.push_char(U'十'));
  EXPECT_FALSE(refused.push_char(U'十'));
  EXPECT_TRUE(refused.strict_ok());

  EXPECT_EQ(format_integer(-5), "-5");
  EXPECT_EQ(format_integer(0), "0");
}

TEST(ChnumNumberParser, ParseChineseNumber) {
  const NumberParser parser;
  // Reading starts at index 0 and takes the part that forms a numeral: 五五 stops after one digit,
  // and 三万五 is read literally as 30005, not 35000.
  const std::vector<std::pair<std::string, std::optional<Reading>>> cases = {
      {"三十五个", Reading{"35", 0, 3}},  {"五五", Reading{"5", 0, 1}}, {"零五", Reading{"0", 0, 1}},
      {"十", Reading{"10", 0, 1}},        {"两", Reading{"2", 0, 1}},   {"百", std::nullopt},
      {"三万五", Reading{"30005", 0, 3}}, {"负三", std::nullopt},       {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto chars = build_char_index(text);
    const auto got = as_reading(parser.parse_chinese_number(chars, 0));
    // Once both sides are known to agree on having a value, checking one of them is enough before
    // reading both.
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (got) {
      EXPECT_EQ(got->text, expected->text) << text;
      EXPECT_EQ(got->end, expected->end) << text;
    }
  }
}

TEST(ChnumNumberParser, ChineseNumberLooksNoFurtherThan32Characters) {
  const NumberParser parser;
  // 31 characters of zeros then 一: the 32nd character (index 31) is still read.
  std::string text;
  // The zeros fill indexes 0 to 30, which leaves index 31, the last one inside the window, for 一.
  for (int i = 0; i < 31; ++i) text += "零";
  auto chars = build_char_index(text + "一");
  ASSERT_TRUE(parser.parse_chinese_number(chars, 0));
  // 十 after a run that fills the window is never looked at.
  std::string long_run = "一";
  // 一 and 31 zeros use up all 32 places, so 十 sits at index 32.
  for (int i = 0; i < 31; ++i) long_run += "零";
  chars = build_char_index(long_run + "十");
  const auto match = parser.parse_chinese_number(chars, 0);
  ASSERT_TRUE(match);
  // Only 一 is consumed; the zeros after it are left out of the match.
  EXPECT_EQ(match->end_index, 1u);
}

TEST(ChnumNumberParser, AbbreviatedValue) {
  const NumberParser parser;
  // The final digit counts in the place just below the last unit: 三万五 is 30000 + 5 × 1000, and
  // 一万二千五 is 12000 + 5 × 100. 零 before that digit cancels the short form, and 三十五 has none because
  // its digit already means ones.
  const std::vector<std::pair<std::string, std::optional<NumberValue>>> cases = {
      {"三万五", 35000},          {"两千三", 2300},       {"一百二", 120},          {"一万二千五", 12500},
      {"十万五", 105000},         {"两万三", 23000},      {"三十五", std::nullopt}, {"一亿五", std::nullopt},
      {"三万零五", std::nullopt}, {"五百", std::nullopt}, {"两万", std::nullopt},   {"三万幺", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto chars = build_char_index(text);
    EXPECT_EQ(parser.abbreviated_value(chars, 0, chars.size()), expected) << text;
  }
}

TEST(ChnumNumberParser, AbbreviatedNumberStopsInsideLongerNumerals) {
  const NumberParser parser;
  auto chars = build_char_index("三万五千");
  auto match = parser.parse_abbreviated_number(chars, 0);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text, "35000");
  // The match ends before 千, which happens to give the value of the full numeral. The parser does
  // not check whether the numeral goes on, so a caller has to look at the end index.
  EXPECT_EQ(match->end_index, 3u);
  chars = build_char_index("三十五");
  EXPECT_FALSE(parser.parse_abbreviated_number(chars, 0));
}

// parse_abbreviated_number reads all prefixes in one pass; it must agree with
// trying every end through abbreviated_value, longest first.
TEST(ChnumNumberParser, AbbreviatedNumberAgreesWithTryingEveryEnd) {
  const NumberParser parser;
  // 负, 幺 and 点 are included to break runs in the middle, so short and interrupted prefixes are
  // tried as well as long ones.
  const std::u32string alphabet = U"零〇一二两三四五六七八九十百千万亿负幺点";
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) {
      const char32_t ch = alphabet[rng() % alphabet.size()];
      std::u32string one(1, ch);
      for (char32_t c : one) {
        // three-byte UTF-8 for the CJK characters used here
        text += static_cast<char>(0xE0 | (c >> 12));
        // The low twelve bits go into two continuation bytes: 〇 is U+3007 and becomes E3 80 87.
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    const auto chars = build_char_index(text);
    std::optional<std::pair<NumberValue, std::size_t>> naive;
    std::size_t run = 0;
    // The reference run follows the parser's limit of 32 characters. 幺 needs its own test because
    // it is classified as a digit yet cannot be part of a numeral.
    while (run < 32 && run < chars.size() &&
           (chars[run].kind == CharKind::ChineseDigit || chars[run].kind == CharKind::ChineseUnit) &&
           chars[run].ch != U'幺') {
      ++run;
    }
    // The shortest short form has three characters, such as 三万五. Stopping at 3 also keeps the
    // unsigned counter from wrapping below zero, and a shorter run skips the loop.
    for (std::size_t e = run; e >= 3 && !naive; --e) {
      if (auto v = parser.abbreviated_value(chars, 0, e)) naive = std::make_pair(*v, e);
    }
    const auto fast = parser.parse_abbreviated_number(chars, 0);
    ASSERT_EQ(fast.has_value(), naive.has_value()) << text;
    if (fast) {
      EXPECT_EQ(fast->text, format_integer(naive->first)) << text;
      EXPECT_EQ(fast->end_index, naive->second) << text;
    }
  }
}

TEST(ChnumNumberParser, ParseDigitRun) {
  const NumberParser parser;
  auto chars = build_char_index("二〇二四");
  // The third argument is the fewest digits accepted, and the last says whether 两 counts as a
  // digit.
  auto match = parser.parse_digit_run(chars, 0, 2, false);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text, "2024");

  chars = build_char_index("一两三");
  // Without 两 the run ends after 一, which is one digit where three are needed.
  EXPECT_FALSE(parser.parse_digit_run(chars, 0, 3, false));
  match = parser.parse_digit_run(chars, 0, 3, true);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text, "123");

  chars = build_char_index("一");
  EXPECT_FALSE(parser.parse_digit_run(chars, 0, 3, false));

  chars = build_char_index("幺零零八六号");  // 幺 reads as 1, leading zeros stay
  match = parser.parse_digit_run(chars, 0, 3, false);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text, "10086");
  EXPECT_EQ(match->end_index, 5u);
}

TEST(ChnumNumberParser, ParseDecimal) {
  const NumberParser parser;
  // With leading_point a text may open with 点 and gets a 0 in front; with take_fen a following 分
  // is kept in the match.
  struct Case {
    std::string text;
    bool leading_point;
    bool take_fen;
    std::optional<Reading> expected;
  };
  // The integer part must be a proper numeral, so 二三点五 fails where 十二点五 passes. Fraction digits
  // are copied one by one, which keeps the zeros of 3.00, and 两 is not accepted among them. The
  // phrase 一点一滴 is not read as 1.1.
  const std::vector<Case> cases = {
      {"三点一四", false, false, Reading{"3.14", 0, 4}},
      {"负零点五", false, false, Reading{"-0.5", 0, 4}},
      {"十二点五", false, false, Reading{"12.5", 0, 4}},
      {"十点五", false, false, Reading{"10.5", 0, 3}},
      {"一百零五点三", false, false, Reading{"105.3", 0, 6}},
      {"三点幺", false, false, Reading{"3.1", 0, 3}},
      {"幺点五", false, false, std::nullopt},  // 幺 is no numeral character before the point
      {"点五", true, false, Reading{"0.5", 0, 2}},
      {"点五", false, false, std::nullopt},
      {"三点零零", false, false, Reading{"3.00", 0, 4}},
      {"三点", false, false, std::nullopt},
      {"一点一滴", false, false, std::nullopt},
      {"三点五分", true, true, Reading{"3.5分", 0, 4}},
      {"三点五分", false, false, Reading{"3.5", 0, 3}},
      {"三点两", false, false, std::nullopt},
      {"二三点五", false, false, std::nullopt},
      {"二零点五", false, false, std::nullopt},
      {"百点五", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chars = build_char_index(c.text);
    const auto got = as_reading(parser.parse_decimal(chars, 0, c.leading_point, c.take_fen));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->text, c.expected->text) << c.text;
      EXPECT_EQ(got->end, c.expected->end) << c.text;
    }
  }
}

TEST(ChnumNumberParser, DecimalPointMustLieWithin33Characters) {
  const NumberParser parser;
  std::string integer_part;
  for (int i = 0; i < 32; ++i) integer_part += "零";
  auto chars = build_char_index(integer_part + "点五");        // point at offset 32 from the start
  EXPECT_FALSE(parser.parse_decimal(chars, 0, false, false));  // 32 zeros are no strict numeral
  chars = build_char_index("三" + integer_part + "点五");      // point at offset 33
  EXPECT_FALSE(parser.parse_decimal(chars, 0, false, false));
  // Shows that a trailing 零 in the integer part is acceptable, so the failures above are not
  // caused by that alone.
  chars = build_char_index("一千零" + std::string("点五"));
  EXPECT_TRUE(parser.parse_decimal(chars, 0, false, false));
}

}  // namespace
}  // namespace brevo::chnum
