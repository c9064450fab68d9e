#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevo::auth {

// The sign-in records kept in files of their own and the token's payload. Each reader takes
// the complete text and answers the record or the reader's one-line message, position
// included. Unknown keys are skipped; a known key given twice fails.

// "user_info.json" (camelCase keys).
struct CachedUserInfo {
  std::string id;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> nickname;
  std::optional<std::string> user_type;
  std::string cached_at;
};

// "access_token.json" (camelCase keys).
struct StoredAccessToken {
  std::string token;
  std::string token_type;
  std::int64_t expires_at_epoch_seconds = 0;
};

// The payload of an access token.
struct JwtClaims {
  std::int64_t exp = 0;
};

std::expected<CachedUserInfo, std::string> read_cached_user_info(std::string_view text);
std::expected<StoredAccessToken, std::string> read_stored_access_token(std::string_view text);
std::expected<JwtClaims, std::string> read_jwt_claims(std::string_view text);

}  // namespace brevo::auth
