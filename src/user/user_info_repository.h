#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "auth/auth_records.h"
#include "user/user_error.h"

namespace brevo::user {

using auth::CachedUserInfo;

// "user_info.json": the last fetched copy of the account's record. Holds no lock and no copy;
// every operation goes to the file, and the last write wins.
class UserInfoRepository {
 public:
  static std::expected<UserInfoRepository, UserError> create(const std::filesystem::path& dir);

  const std::filesystem::path& path() const { return path_; }
  std::expected<std::optional<CachedUserInfo>, UserError> load() const;
  std::expected<void, UserError> save(const CachedUserInfo& info) const;
  std::expected<void, UserError> remove() const;

 private:
  explicit UserInfoRepository(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Every key, in order, null for none.
nlohmann::ordered_json cached_user_info_json(const CachedUserInfo& info);

}  // namespace brevo::user
