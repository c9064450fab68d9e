#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "auth/auth_error.h"
#include "auth/auth_records.h"

namespace brevo::auth {

// "access_token.json" in the application data folder: the sign-in exists only as this file.
// Holds no copy of the token; every operation goes to the file. The file is the user's alone
// (0600 in a 0700 folder), replaced whole, never written in place, and sealed with a key kept
// in the Secret Service (see token_seal.h); a plain record written before is still read.
class AccessTokenRepository {
 public:
  static std::expected<AccessTokenRepository, AuthError> create(const std::filesystem::path& dir);

  const std::filesystem::path& path() const { return path_; }

  // None when the file is not there (or cannot even be looked at).
  std::expected<std::optional<StoredAccessToken>, AuthError> load() const;
  std::expected<void, AuthError> save(const StoredAccessToken& token) const;
  // A missing file counts as removed.
  std::expected<void, AuthError> remove() const;

 private:
  explicit AccessTokenRepository(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The record's text, sealed before it is stored: pretty JSON, two-space indent, keys token, tokenType,
// expiresAtEpochSeconds.
std::string stored_token_text(const StoredAccessToken& token);

}  // namespace brevo::auth
