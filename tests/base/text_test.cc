/*
 * Checks UTF-8 decoding, encoding, repair, trimming and counting, and the conversion of file paths
 * to UTF-8, mostly by comparing results with tables of hand-written bytes. Repair and validity are
 * also checked on each string of one to four bytes drawn from a fixed set of twenty, with the JSON
 * library's string writer as an independent reference. The tests share one constant, the
 * replacement character, and pass no state to each other.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/text/path_text.h"
#include "base/text/utf8.h"

namespace brevo::text {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Utf8, DecodesCharactersAndMarksEachMalformedByte) {
  struct Case {
    std::string text;
    char32_t value;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC2\xA9", 0xA9, 2},
      {"\xE4\xBD\xA0", 0x4F60, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},  // a real U+FFFD is not malformed
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", 0xFFFD, 1},              // continuation byte alone
      {"\xC0\xAF", 0xFFFD, 1},          // overlong
      {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1},
      {"\xE4\xBD", 0xFFFD, 1},  // cut short
      {"\xE4\xBD"
       "A",
       0xFFFD, 1},
  };
  for (const Case& c : cases) {
    DecodedChar d = decode_utf8(c.text, 0);
    EXPECT_EQ(d.value, c.value) << testing::PrintToString(c.text);
    EXPECT_EQ(d.length, c.length) << testing::PrintToString(c.text);
    // A real U+FFFD has the same value as an error, so the length tells them apart: EF BF BD gives
    // 3, a lone 80 gives 1.
    EXPECT_EQ(d.malformed(), c.length == 1 && c.value == 0xFFFD) << testing::PrintToString(c.text);
    // Works because each valid row holds exactly one character: a row with two would be valid
    // text, yet longer than its first character.
    EXPECT_EQ(is_valid_utf8(c.text), !d.malformed() && d.length == c.text.size()) << testing::PrintToString(c.text);
  }
  std::string round_trip;
  for (char32_t value : {U'A', char32_t{0xA9}, char32_t{0x4F60}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
    append_utf8(round_trip, value);
  }
  EXPECT_EQ(round_trip, "A\xC2\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
}

TEST(Utf8, RepairsByEitherPolicyAndLeavesValidTextAlone) {
  struct Case {
    std::string text;
    std::string each_byte;
    std::string maximal_subpart;
  };
  const std::string r = kFffd;
  const Case cases[] = {
      {"plain 你好", "plain 你好", "plain 你好"},
      {"", "", ""},
      {"bad\xff name", "bad" + r + " name", "bad" + r + " name"},
      {"\xE4\xBD", r + r, r},
      {"\xE4\xBD"
       "A",
       r + r + "A", r + "A"},
      {"\xF0\x9F\x98"
       "\xE4\xBD\xA0",
       r + r + r + "\xE4\xBD\xA0", r + "\xE4\xBD\xA0"},
      {"\xE0\x80\xAF", r + r + r, r + r + r},  // no well-formed beginning: one each
      {"\xED\xA0\x80", r + r + r, r + r + r},
      {"\xC0\xAF", r + r, r + r},
  };
  for (const Case& c : cases) {
    // For F0 9F 98 before a whole E4 BD A0, EachByte writes three marks and MaximalSubpart one,
    // since the three bytes begin a four-byte character. Neither may swallow the character that
    // follows.
    EXPECT_EQ(to_valid_utf8(c.text, Repair::EachByte), c.each_byte) << testing::PrintToString(c.text);
    EXPECT_EQ(to_valid_utf8(c.text, Repair::MaximalSubpart), c.maximal_subpart) << testing::PrintToString(c.text);
  }
}

// The per-sequence policy replaced a path conversion that went through the JSON writer's
// replacing mode; every short string over the bytes that matter must come out the same.
TEST(Utf8, MaximalSubpartAndValidityAgreeWithTheJsonWriter) {
  // 80 to BF are continuation bytes, taken at the edges where E0, ED, F0 and F4 narrow what may
  // come second. C0, C1, F5 and FF occur in no valid text, and 0A has to be escaped in JSON.
  const std::array<unsigned char, 20> bytes{0x41, 0x0A, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                            0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  auto by_json_writer = [](const std::string& text) {
    // Parsing the dumped text again removes the quotes and escapes, which leaves just the repaired
    // string.
    std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(quoted).get<std::string>();
  };
  auto json_writer_accepts = [](const std::string& text) {
    try {
      (void)nlohmann::json(text).dump();
      return true;
    } catch (const nlohmann::json::exception&) {
      return false;
    }
  };
  std::size_t checked = 0;
  std::string text;
  // Every string of one to four of these bytes.
  auto visit = [&](auto&& self, std::size_t length) -> void {
    // A failed ASSERT leaves only the innermost call, so each level has to stop here or the walk
    // would go on.
    if (::testing::Test::HasFatalFailure()) return;
    if (!text.empty()) {
      ASSERT_EQ(to_valid_utf8(text, Repair::MaximalSubpart), by_json_writer(text)) << testing::PrintToString(text);
      ASSERT_EQ(is_valid_utf8(text), json_writer_accepts(text)) << testing::PrintToString(text);
      ++checked;
    }
    if (length == 4) return;
    for (unsigned char b : bytes) {
      text.push_back(static_cast<char>(b));
      self(self, length + 1);
      text.pop_back();
    }
  };
  visit(visit, 0);
  // Guards against a walk that skips strings and so passes without comparing them.
  EXPECT_EQ(checked, 20u + 400u + 8000u + 160000u);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsCharacters) {
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 \t名字\xC2\xA0x\xE2\x80\xA8\n"), "名字\xC2\xA0x");
  EXPECT_EQ(trim_white_space(" \xE3\x80\x80 "), "");
  EXPECT_EQ(trim_white_space("a\xE4\xBD"), "a\xE4\xBD");
  EXPECT_EQ(count_chars("a你\xF0\x9F\x98\x80"), 3u);
  // Each byte of a character cut short counts as one, as in decoding.
  EXPECT_EQ(count_chars("\xE4\xBD"), 2u);
  EXPECT_TRUE(is_control(0x1F));
  EXPECT_TRUE(is_control(0x85));
  EXPECT_FALSE(is_control(0xA0));
}

TEST(PathText, ExactWhenValidOtherwiseNothingOrReplaced) {
  EXPECT_EQ(path_to_utf8("/home/用户/录音"), "/home/用户/录音");
  EXPECT_EQ(path_to_utf8(std::filesystem::path("/tmp/\xff\xE4\xBD"
                                               "x")),
            std::nullopt);
  // FF gives one mark and the cut-short E4 BD one more; replacement byte by byte would give three.
  EXPECT_EQ(path_to_utf8_lossy(std::filesystem::path("/tmp/\xff\xE4\xBD"
                                                     "x")),
            std::string("/tmp/") + kFffd + kFffd + "x");
}

}  // namespace
}  // namespace brevo::text
