/*
 * Keeps the account's record as indented JSON in one file and reads it back through the auth
 * module's parser. An absent file is a normal state: loading gives none and removing succeeds.
 * Failures to read, parse, write or delete become a repository error that is logged as it is made.
 * Creating the repository also makes its directory, and saving makes it again in case it has gone
 * since.
 */
#include "user/user_info_repository.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "auth/private_file.h"

namespace brevo::user {

namespace fs = std::filesystem;

nlohmann::ordered_json cached_user_info_json(const CachedUserInfo& info) {
  auto optional = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json json;
  json["id"] = info.id;
  json["phone"] = optional(info.phone);
  json["email"] = optional(info.email);
  json["nickname"] = optional(info.nickname);
  json["userType"] = optional(info.user_type);
  json["cachedAt"] = info.cached_at;
  return json;
}

std::expected<UserInfoRepository, UserError> UserInfoRepository::create(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(user_repository_failed("创建用户信息目录失败: " + ec.message()));
  return UserInfoRepository(dir / "user_info.json");
}

std::expected<std::optional<CachedUserInfo>, UserError> UserInfoRepository::load() const {
  std::error_code ec;
  // A failed existence check counts as no file too: an error here gives none, not a failure.
  if (!fs::exists(path_, ec) || ec) return std::optional<CachedUserInfo>{};
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::unexpected(user_repository_failed("读取用户信息失败: " + std::string(std::strerror(errno))));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file doesn't set bad(), so only a real read error lands here; an empty
  // file goes on to the parser.
  if (in.bad())
    return std::unexpected(user_repository_failed("读取用户信息失败: " + std::string(std::strerror(errno))));
  auto record = auth::read_cached_user_info(text);
  if (!record) return std::unexpected(user_repository_failed("解析用户信息失败: " + record.error()));
  return std::optional<CachedUserInfo>(std::move(*record));
}

std::expected<void, UserError> UserInfoRepository::save(const CachedUserInfo& info) const {
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  if (ec) return std::unexpected(user_repository_failed("创建用户信息目录失败: " + ec.message()));
  if (auto written = auth::replace_private_file(path_, cached_user_info_json(info).dump(2)); !written)
    return std::unexpected(user_repository_failed("写入用户信息失败: " + written.error()));
  return {};
}

std::expected<void, UserError> UserInfoRepository::remove() const {
  std::error_code ec;
  // remove() returns false with no error when the file was absent, so a second call in a row
  // succeeds as well.
  if (!fs::remove(path_, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(user_repository_failed("删除用户信息失败: " + ec.message()));
  return {};
}

}  // namespace brevo::user
