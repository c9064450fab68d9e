/*
 * Turns JSON text into the three sign-in records by one pattern. Each reader walks the object once
 * and collects the known keys in optionals, in whatever order they come. The record is built after
 * the walk, so a missing field is noticed only when the whole object has been read. The public
 * functions pair the text with its reader through read_whole_record.
 */
#include "auth/auth_records.h"

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"

namespace brevo::auth {

namespace {

CachedUserInfo read_user_info(JsonCursor& c) {
  std::optional<std::string> id, cached_at;
  // The outer optional tells whether the key was seen, the inner one holds its value, which may be
  // null. With a single optional, an email first given as null would look unseen, and a second
  // email key would not count as a repeat.
  std::optional<std::optional<std::string>> phone, email, nickname, user_type;
  c.read_object(
      "struct CachedUserInfo",
      [&](const std::string& key) {
        auto optional_text = [&] { return c.read_optional_string(); };
        if (key == "id")
          read_once(c, id, key, [&] { return c.read_string(); });
        else if (key == "phone")
          read_once(c, phone, key, optional_text);
        else if (key == "email")
          read_once(c, email, key, optional_text);
        else if (key == "nickname")
          read_once(c, nickname, key, optional_text);
        else if (key == "userType")
          read_once(c, user_type, key, optional_text);
        else if (key == "cachedAt")
          read_once(c, cached_at, key, [&] { return c.read_string(); });
        else
          c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  CachedUserInfo info;
  info.id = take_required(c, id, "id");
  // Absent and null end up the same: without a phone key the outer optional is empty and value_or
  // supplies nullopt, and for a null phone it already holds nullopt.
  info.phone = phone.value_or(std::nullopt);
  info.email = email.value_or(std::nullopt);
  info.nickname = nickname.value_or(std::nullopt);
  info.user_type = user_type.value_or(std::nullopt);
  info.cached_at = take_required(c, cached_at, "cachedAt");
  return info;
}

StoredAccessToken read_access_token(JsonCursor& c) {
  std::optional<std::string> token, token_type;
  // Stays optional during the walk because 0 is a readable number: a plain integer could not tell
  // a missing expiry from one given as 0.
  std::optional<std::int64_t> expires;
  c.read_object(
      "struct StoredAccessToken",
      [&](const std::string& key) {
        if (key == "token")
          read_once(c, token, key, [&] { return c.read_string(); });
        else if (key == "tokenType")
          read_once(c, token_type, key, [&] { return c.read_string(); });
        else if (key == "expiresAtEpochSeconds")
          read_once(c, expires, key, [&] { return c.read_i64(); });
        else
          c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  StoredAccessToken stored;
  stored.token = take_required(c, token, "token");
  stored.token_type = take_required(c, token_type, "tokenType");
  stored.expires_at_epoch_seconds = take_required(c, expires, "expiresAtEpochSeconds");
  return stored;
}

// Keeps one claim and skips the others: {"sub":"a","exp":1700} gives exp 1700. The expiry is
// required, so a payload without it yields no claims.
JwtClaims read_claims(JsonCursor& c) {
  std::optional<std::int64_t> exp;
  c.read_object(
      "struct JwtClaims",
      [&](const std::string& key) {
        if (key == "exp")
          read_once(c, exp, key, [&] { return c.read_i64(); });
        else
          c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  return JwtClaims{take_required(c, exp, "exp")};
}

}  // namespace

std::expected<CachedUserInfo, std::string> read_cached_user_info(std::string_view text) {
  return read_whole_record<CachedUserInfo>(text, read_user_info);
}

std::expected<StoredAccessToken, std::string> read_stored_access_token(std::string_view text) {
  return read_whole_record<StoredAccessToken>(text, read_access_token);
}

std::expected<JwtClaims, std::string> read_jwt_claims(std::string_view text) {
  return read_whole_record<JwtClaims>(text, read_claims);
}

}  // namespace brevo::auth
