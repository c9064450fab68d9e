/*
 * Checks the readers that turn JSON text into token, user and claims records. The first test runs
 * a table of texts through them and compares a single string for each, either the fault's wording
 * or the mark of a text that was read. The second test then looks at the field values, which the
 * table leaves unseen. Everything is text in memory, with no file, server or state shared between
 * cases.
 */
#include "auth/auth_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/record_description.h"

namespace brevo::auth {
namespace {

using testing_support::description;

TEST(AuthRecords, FaultsAndAcceptedFormsFollowTheReadersRules) {
  struct Case {
    std::string name;
    std::function<std::string()> read;
    std::string description;
  };
  // The inner lambda copies the text, because the parameter is gone by the time the loop calls
  // read.
  auto token = [](std::string text) { return [text] { return description(read_stored_access_token(text)); }; };
  auto user = [](std::string text) { return [text] { return description(read_cached_user_info(text)); }; };
  // 400 characters, arrays nested 200 deep. Placed under an unknown key, they must be skipped
  // without a fault over depth.
  std::string deep = std::string(200, '[') + std::string(200, ']');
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
      {"trailing whitespace", token("{\"token\":\"t\",\"tokenType\":\"b\",\"expiresAtEpochSeconds\":1}\n \n"),
       "<read>"},
      {"not an object", token("[]"), "invalid type: sequence, expected struct StoredAccessToken"},
      {"phone null, no email", user(R"({"id":"1","phone":null,"cachedAt":"now"})"), "<read>"},
      {"cachedAt null", user(R"({"id":"1","cachedAt":null})"), "invalid type: null, expected a string"},
      {"snake_case keys", user(R"({"id":"1","cached_at":"now","user_type":"x"})"), "missing field `cachedAt`"},
      {"deep unknown value", user(R"({"id":"1","cachedAt":"c","x":)" + deep + "}"), "<read>"},
  };
  // An EXPECT lets the later rows run after a mismatch, and the row's name tells which one it was.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.description) << c.name;
}

TEST(AuthRecords, ValuesAreKeptAsRead) {
  // A negative expiry is neither refused nor clamped; judging it against the time is left to the
  // callers.
  auto token = read_stored_access_token(R"({"token":"t","tokenType":"Bearer","expiresAtEpochSeconds":-1})");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->expires_at_epoch_seconds, -1);
  EXPECT_EQ(token->token_type, "Bearer");

  // A null phone and an absent email both end as empty optionals. cachedAt may be an empty string,
  // though the table above shows that it may not be null.
  auto user = read_cached_user_info(R"({"id":"1","phone":null,"nickname":"N","userType":"free","cachedAt":""})");
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->phone);
  EXPECT_FALSE(user->email);
  EXPECT_EQ(user->nickname, "N");
  EXPECT_EQ(user->user_type, "free");

  auto claims = read_jwt_claims(R"({"sub":"u","exp":1700000000,"iat":1})");
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->exp, 1700000000);
}

}  // namespace
}  // namespace brevo::auth
