#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/bounded_json.h"
#include "base/json/json_cursor.h"
#include "base/json/json_messages.h"

namespace brevo {
namespace {

TEST(JsonMessages, NameFoundValuesAndAllowedNames) {
  EXPECT_EQ(invalid_type_text("map", "a string"), "invalid type: map, expected a string");
  struct Case {
    const char* json;
    const char* described;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"100000000000000000000.0", "floating point `100000000000000000000.0`"},
      {R"("a\"b")", R"(string "a\"b")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_json_value(nlohmann::json::parse(c.json)), c.described) << c.json;

  constexpr std::array<std::string_view, 3> names{"a", "b", "c"};
  EXPECT_EQ(expected_names(std::span(names).first(0)), "nothing");
  EXPECT_EQ(expected_names(std::span(names).first(1)), "`a`");
  EXPECT_EQ(expected_names(std::span(names).first(2)), "`a` or `b`");
  EXPECT_EQ(expected_names(names), "one of `a`, `b`, `c`");
  EXPECT_EQ(float_display(2), "2.0");
  EXPECT_EQ(float_display(0.1), "0.1");
}

// Strings are where the cursor decodes UTF-8: escapes become characters, raw bytes must be
// well-formed, and every failure carries its position.
TEST(JsonCursor, ReadsStringsStrictly) {
  struct Case {
    std::string json;
    std::string result;  // the string read, or the failure text
  };
  const Case cases[] = {
      {R"("plain 你好")", "plain 你好"},
      {R"("\u00e9\u4f60\ud83d\ude00\n\/")", "\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80\n/"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\xE4\xBD\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud83dx")", "unexpected end of hex escape at line 1 column 7"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("open)", "EOF while parsing a string at line 1 column 5"},
      {"{}", "invalid type: map, expected a string at line 1 column 1"},
      {"\n 12", "invalid type: integer `12`, expected a string at line 2 column 3"},
      {R"("tab\t")", "tab\t"},
  };
  for (const Case& c : cases) {
    JsonCursor cursor(c.json);
    std::string got;
    try {
      got = cursor.read_string();
    } catch (const JsonFault& fault) {
      got = fault.what();
    }
    EXPECT_EQ(got, c.result) << testing::PrintToString(c.json);
  }
}

TEST(JsonCursor, ReadsObjectsNumbersAndEnumsWithTheirTexts) {
  auto fault_of = [](std::string_view json, auto read) -> std::string {
    JsonCursor cursor(json);
    try {
      read(cursor);
      cursor.expect_end();
    } catch (const JsonFault& fault) {
      return fault.what();
    }
    return "";
  };
  constexpr std::array<std::string_view, 2> themes{"light", "dark"};
  auto object = [&](JsonCursor& c) {
    c.read_object("struct Thing", [&](const std::string& key) {
      if (key == "n")
        (void)c.read_u32();
      else if (key == "theme")
        (void)c.read_enum(themes);
      else
        c.skip_value();
    });
  };
  EXPECT_EQ(fault_of(R"({"n": 1, "theme": "dark", "x": [{"y": [1, "z"]}]})", object), "");
  EXPECT_EQ(fault_of(R"({"n": 1, "n": 2})", object), "duplicate field `n` at line 1 column 13");
  EXPECT_EQ(fault_of(R"({"n": 4294967296})", object),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 16");
  EXPECT_EQ(fault_of(R"({"n": 1.5})", object), "invalid type: floating point `1.5`, expected u32 at line 1 column 9");
  EXPECT_EQ(fault_of(R"({"theme": "blue"})", object),
            "unknown variant `blue`, expected `light` or `dark` at line 1 column 16");
  EXPECT_EQ(fault_of(R"([1])", object), "invalid type: sequence, expected struct Thing at line 1 column 1");
  EXPECT_EQ(fault_of(R"({"n": 1,})", object), "trailing comma at line 1 column 9");
  EXPECT_EQ(fault_of(R"({"n": 1} x)", object), "trailing characters at line 1 column 10");
  EXPECT_EQ(fault_of("-3", [](JsonCursor& c) { (void)c.read_u64(); }),
            "invalid value: integer `-3`, expected u64 at line 1 column 2");
  EXPECT_EQ(fault_of("true", [](JsonCursor& c) { (void)c.read_i64(); }),
            "invalid type: boolean `true`, expected i64 at line 1 column 4");
}

// A key named twice in one object is refused at any depth; the same key in different objects,
// and everything the plain reader takes, reads as the plain reader reads it.
TEST(BoundedJson, RefusesAKeyTwiceInOneObjectAtAnyDepth) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: read like nlohmann::json::parse
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"data":{"id":"u1","name":"x","id":"u2"}})", "duplicate field `id`"},
      {R"([{"k":1},{"x":[{"k":1,"k":1}]}])", "duplicate field `k`"},
      {R"({"a":{"a":1},"b":{"a":2},"c":[{"a":3},{"a":4}]})", ""},
      {R"({"a\u0062":1,"ab":2})", "duplicate field `ab`"},
      {R"({"A":1,"a":2})", ""},
      {R"(  [1, 2.5, "x", null, true, {}]  )", ""},
      {R"({"n":[-1,18446744073709551615,1e300,-0.0,"\u00e9\n",[[[]]],{"":{}}],"b":false})", ""},
  };
  const JsonReadOptions refused{.repeated_keys = RepeatedKeys::Refused};
  for (const auto& c : cases) {
    auto read = read_bounded_json(c.text, refused);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text << " " << read.error().text;
      EXPECT_EQ(read->value, nlohmann::json::parse(c.text)) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().kind, JsonReadFault::Kind::RepeatedKey) << c.text;
      EXPECT_EQ(read.error().text, c.error) << c.text;
      // Left to win, the later value counts, as with the plain reader; noted, the first name given twice.
      auto last = read_bounded_json(c.text, {});
      ASSERT_TRUE(last) << c.text;
      EXPECT_EQ(last->value, nlohmann::json::parse(c.text)) << c.text;
      EXPECT_FALSE(last->repeated_key);
      auto noted = read_bounded_json(c.text, {.repeated_keys = RepeatedKeys::Noted});
      ASSERT_TRUE(noted) << c.text;
      EXPECT_EQ("duplicate field `" + noted->repeated_key.value_or("") + "`", c.error) << c.text;
    }
  }
  for (std::string_view broken : {"", "{", R"({"a":1} x)", "{'a':1}"}) {
    auto read = read_bounded_json(broken, refused);
    ASSERT_FALSE(read) << broken;
    EXPECT_EQ(read.error().kind, JsonReadFault::Kind::Malformed) << broken;
    EXPECT_TRUE(read.error().text.starts_with("[json.exception.parse_error")) << read.error().text;
  }
}

// Depth and items count brackets and commas outside strings; a text past a bound is refused on
// them alone, also when it is broken further on.
TEST(BoundedJson, RefusesTextsPastTheirBoundsOnTheirShape) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    std::size_t max_items;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {R"([[1]])", 2, 100, ""},
      {R"([[[1]]])", 2, 100, "nested deeper than 2 levels"},
      {R"(["[[[[", {"a": "{{{{"}])", 2, 100, ""},
      {R"(["\"[[[[["])", 2, 100, ""},
      {R"([{"a":[1]}])", 2, 100, "nested deeper than 2 levels"},
      {R"([[1], [2], [3]])", 2, 100, ""},
      {"[[[" + std::string(100'000, '{'), 2, 100, "nested deeper than 2 levels"},
      {R"([1,2,3,4])", 128, 4, ""},  // 1 array, 3 commas: at the bound
      {R"([1,2,3,4,5])", 128, 4, "more than 4 items"},
      {R"([{},{}])", 128, 4, ""},  // 3 containers, 1 comma
      {R"([{},{},{}])", 128, 4, "more than 4 items"},
      {R"(["a,b,c,d,e,f"])", 128, 4, ""},
      {R"({"k":"[{,}]"})", 128, 4, ""},
      {R"([1,2,3,4,5 x)", 128, 4, "more than 4 items"},
  };
  for (const auto& c : cases) {
    auto read = read_bounded_json(c.text, {.bounds = {.max_depth = c.max_depth, .max_items = c.max_items}});
    const std::string shown = c.text.substr(0, 40);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << shown << " " << read.error().text;
      EXPECT_EQ(read->value, nlohmann::json::parse(c.text)) << shown;
    } else {
      ASSERT_FALSE(read) << shown;
      EXPECT_EQ(read.error().text, c.error) << shown;
    }
  }
  // Within the bounds, a broken text gets the parser's own message.
  auto broken = read_bounded_json(R"({"a":)", {.bounds = {.max_depth = 2}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, JsonReadFault::Kind::Malformed);
}

// The text of a number the value cannot hold exactly is kept at the one place asked for.
TEST(BoundedJson, KeepsTheTextOfOneNumber) {
  const JsonReadOptions options{.number_text_member = "id", .number_text_element = 1};
  struct Case {
    std::string text;
    std::optional<std::string> kept;
  };
  const std::vector<Case> cases = {
      {R"({"id":123456789012345678901234567890})", "123456789012345678901234567890"},
      {R"({"x":{"id":1.5},"id":-1.50e3})", "-1.50e3"},
      {R"({"id":7})", std::nullopt},
      {R"({"x":{"id":1.5},"id":"a"})", std::nullopt},
      {R"({"x":1.5})", std::nullopt},
      {R"(["2.0",18446744073709551616,2.5])", "18446744073709551616"},
      {R"([0.5,[1.5],2.5])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_bounded_json(c.text, options);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->number_text, c.kept) << c.text;
  }
}

// A reader's error quotes the token it stopped at; a huge token is cut so that an answer or a
// log line does not repeat megabytes of the request.
TEST(JsonMessages, ReaderErrorsQuoteAtMostAFewDozenBytesOfTheInput) {
  auto error_of = [](const std::string& text) {
    try {
      [[maybe_unused]] auto value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const std::string digits(1'000'000, '7');
  struct Case {
    std::string input;
    std::string tail;  // how the cut message ends
  };
  const std::vector<Case> cases = {
      {digits, std::string(kMaxEchoedInputBytes, '7') + "...[cut 999960 bytes]'"},
      {"-" + digits + "x", "-" + std::string(kMaxEchoedInputBytes - 1, '7') + "...[cut 999961 bytes]'"},
      {"\"" + digits, "\"" + std::string(kMaxEchoedInputBytes - 1, '7') + "...[cut 999961 bytes]'"},
      {"[1,\"" + digits, "\"" + std::string(kMaxEchoedInputBytes - 1, '7') + "...[cut 999961 bytes]'"},
      // What the reader expected instead follows the quote.
      {"{\"" + digits,
       "\"" + std::string(kMaxEchoedInputBytes - 1, '7') + "...[cut 999961 bytes]'; expected string literal"},
      // Cut between characters, never inside one.
      {"\"" + std::string(kMaxEchoedInputBytes - 2, 'a') + "\xc3\xa9" + digits,
       "\"" + std::string(kMaxEchoedInputBytes - 2, 'a') + "...[cut 1000002 bytes]'"},
  };
  for (const Case& c : cases) {
    std::string whole = error_of(c.input);
    ASSERT_FALSE(whole.empty());
    std::string cut = json_reader_error_text(whole);
    EXPECT_LT(cut.size(), 300u) << cut;
    EXPECT_TRUE(cut.ends_with(c.tail)) << cut;
    // What comes before the quoted input stays word for word.
    EXPECT_EQ(cut.substr(0, cut.size() - c.tail.size()), whole.substr(0, cut.size() - c.tail.size()));
  }
  // Short tokens, and messages that quote none, are kept whole.
  for (const std::string& input : {std::string("hello"), std::string("{\"a\":1} x"), std::string("[1,"),
                                   std::string("1e999"), std::string("\"abc")}) {
    std::string whole = error_of(input);
    ASSERT_FALSE(whole.empty()) << input;
    EXPECT_EQ(json_reader_error_text(whole), whole);
  }
}

}  // namespace
}  // namespace brevo
