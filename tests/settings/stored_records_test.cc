/*
 * Feeds literal JSON texts to the record readers and checks both outcomes a std::expected can
 * hold. A table covers faults and tolerated forms, comparing the error's wording with its position
 * cut off. A second test looks at the fields of texts that read, where nulls, repeated keys and
 * carried nanoseconds could lose or change a value. The tests share no state.
 */
#include "settings/stored_records.h"

#include <gtest/gtest.h>

#include <functional>

namespace brevo::settings {
namespace {

// The reader's message without its position, or "<read>" when the text reads.
template <class T>
std::string description(const std::expected<T, std::string>& result) {
  if (result) return "<read>";
  return result.error().substr(0, result.error().rfind(" at line "));
}

TEST(StoredRecords, FaultsAndAcceptedFormsFollowTheReadersRules) {
  struct Case {
    std::string name;
    std::function<std::string()> read;
    std::string description;
  };
  // The readers return different record types, so each helper wraps its call in a function giving
  // a string, which lets one table hold them all. The text is captured by value because the
  // parameter is gone by the time the loop runs the call.
  auto token = [](std::string text) { return [text] { return description(read_stored_access_token(text)); }; };
  auto user = [](std::string text) { return [text] { return description(read_cached_user_info(text)); }; };
  auto models = [](std::string text) { return [text] { return description(read_models_response(text)); }; };
  auto cache = [](std::string text) { return [text] { return description(read_verification_cache(text)); }; };
  auto done = [](std::string text) { return [text] { return description(read_stream_done(text)); }; };
  auto tokens = [](std::string text) { return [text] { return description(read_token_list(text)); }; };
  auto stamp = [](std::string modified) {
    return R"({"files":{"a.onnx":{"sha256":"x","fingerprint":{"bytes":1,"modified":)" + modified + "}}}}";
  };
  // Two hundred nested arrays, placed below under a key the record does not know: a nesting limit
  // under 200 would fail that case.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  // Repeating a known field is a fault, while an unknown key may repeat, except in the stamp,
  // which refuses unknown keys outright. The stamp also carries whole seconds out of its
  // nanoseconds: 1000000000 ns is one more second, which no longer fits on top of
  // 18446744073709551615, the largest unsigned 64-bit value.
  const std::vector<Case> cases = {
      {"token without expiry", token(R"({"token":"t","tokenType":"Bearer"})"), "missing field `expiresAtEpochSeconds`"},
      {"token empty", token("{}"), "missing field `token`"},
      {"expiry as float", token(R"({"token":"t","tokenType":"b","expiresAtEpochSeconds":1.7e9})"),
       "invalid type: floating point `1700000000.0`, expected i64"},
      {"expiry negative", token(R"({"token":"t","tokenType":"b","expiresAtEpochSeconds":-1})"), "<read>"},
      {"expiry beyond i64", token(R"({"token":"t","tokenType":"b","expiresAtEpochSeconds":9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"token twice", token(R"({"token":"t","token":"t","tokenType":"b","expiresAtEpochSeconds":1})"),
       "duplicate field `token`"},
      {"unknown key twice", token(R"({"x":1,"x":2,"token":"t","tokenType":"b","expiresAtEpochSeconds":1})"), "<read>"},
      {"second value", token(R"({"token":"t","tokenType":"b","expiresAtEpochSeconds":1} {})"), "trailing characters"},
      {"trailing whitespace", token("{\"token\":\"t\",\"tokenType\":\"b\",\"expiresAtEpochSeconds\":1}\n \n"), "<read>"},
      {"not an object", token("[]"), "invalid type: sequence, expected struct StoredAccessToken"},
      {"phone null, no email", user(R"({"id":"1","phone":null,"cachedAt":"now"})"), "<read>"},
      {"cachedAt null", user(R"({"id":"1","cachedAt":null})"), "invalid type: null, expected a string"},
      {"snake_case keys", user(R"({"id":"1","cached_at":"now","user_type":"x"})"), "missing field `cachedAt`"},
      {"deep unknown value", user(R"({"id":"1","cachedAt":"c","x":)" + deep + "}"), "<read>"},
      {"done with extras", done(R"({"recordId":"r","model":"m","usage":{"a":1}})"), "<read>"},
      {"done without model", done(R"({"recordId":"r"})"), "missing field `model`"},
      {"models with extras", models(R"({"object":"list","data":[{"id":"a","owned_by":"x"}]})"), "<read>"},
      {"models data null", models(R"({"data":null})"), "invalid type: null, expected a sequence"},
      {"models trailing comma", models(R"({"data":[{"id":"a"},]})"), "trailing comma"},
      {"cache empty files", cache(R"({"files":{}})"), "<read>"},
      {"cache sha twice", cache(R"({"files":{"a":{"sha256":"x","sha256":"x"}}})"), "duplicate field `sha256`"},
      {"cache entry not a record", cache(R"({"files":{"a":5}})"), "invalid type: integer `5`, expected struct VerifiedFile"},
      {"stamp unknown key", cache(stamp(R"({"secs_since_epoch":1,"nanos":0})")),
       "unknown field `nanos`, expected `secs_since_epoch` or `nanos_since_epoch`"},
      {"stamp missing nanos", cache(stamp(R"({"secs_since_epoch":1})")), "missing field `nanos_since_epoch`"},
      {"stamp carry overflow", cache(stamp(R"({"secs_since_epoch":18446744073709551615,"nanos_since_epoch":1000000000})")),
       "overflow deserializing SystemTime epoch offset"},
      {"token list with null", tokens(R"(["a", null])"), "invalid type: null, expected a string"},
      {"token list empty", tokens("[]"), "<read>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.description) << c.name;
}

TEST(StoredRecords, ValuesAreKeptAsRead) {
  auto token = read_stored_access_token(R"({"token":"t","tokenType":"Bearer","expiresAtEpochSeconds":-1})");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->expires_at_epoch_seconds, -1);
  EXPECT_EQ(token->token_type, "Bearer");

  // An explicit null and an absent key both leave an optional field empty, and an empty cachedAt
  // still counts as a string.
  auto user = read_cached_user_info(R"({"id":"1","phone":null,"nickname":"N","userType":"free","cachedAt":""})");
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->phone);
  EXPECT_FALSE(user->email);
  EXPECT_EQ(user->nickname, "N");
  EXPECT_EQ(user->user_type, "free");

  // File names are map keys, so a second "a" replaces the first instead of being a fault like a
  // repeated field. Its 1500000000 ns carry into the seconds: 10 s + 1 s = 11 s, with 500000000 ns
  // left.
  auto cache = read_verification_cache(
      R"({"files":{"a":{"sha256":"old","fingerprint":{"bytes":1,"modified":{"secs_since_epoch":0,"nanos_since_epoch":0}}},)"
      R"("a":{"sha256":"new","fingerprint":{"bytes":2,"modified":{"secs_since_epoch":10,"nanos_since_epoch":1500000000}}}}})");
  ASSERT_TRUE(cache) << cache.error();
  ASSERT_EQ(cache->files.size(), 1u);
  const VerifiedFile& file = cache->files.at("a");
  EXPECT_EQ(file.sha256, "new");
  EXPECT_EQ(file.fingerprint.bytes, 2u);
  EXPECT_EQ(file.fingerprint.modified, (EpochInstant{11, 500000000}));

  auto listed = read_models_response(R"({"data":[{"id":"b"},{"id":"a"}]})");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->data.size(), 2u);
  EXPECT_EQ(listed->data[0].id, "b");
  EXPECT_TRUE(read_models_response(R"({"data":[]})")->data.empty());

  auto claims = read_jwt_claims(R"({"sub":"u","exp":1700000000,"iat":1})");
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->exp, 1700000000);
  auto delta = read_stream_delta(R"({"text":"片段"})");
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->text, "片段");
  // The raw string hands the backslash escape to the reader unchanged, so the é expected below
  // comes from the reader's decoding.
  auto tokens = read_token_list(R"(["<blank>","a","\u00e9"])");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<std::string>{"<blank>", "a", "é"}));
  // Checks the full message, including the position that description() cuts off in the table.
  EXPECT_EQ(read_token_list("{}").error(), "invalid type: map, expected a sequence at line 1 column 1");
}

}  // namespace
}  // namespace brevo::settings
