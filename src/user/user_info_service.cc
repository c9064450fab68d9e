/*
 * Brings the account record from the service into the cache file. A fetch checks for an access
 * token, sends the protected request, decodes the answer with the JSON reader here, stamps the
 * time and saves, returning early at the first step that fails. The cache is written only once a
 * complete record is in hand. Having no token, or being told that a login is required, is not an
 * error in itself but the end of the session, which deletes the cache.
 */
#include "user/user_info_service.h"

#include "auth/utc_stamp.h"
#include "user/log_channels.h"

namespace brevo::user {

std::expected<std::shared_ptr<UserModuleState>, UserError> init_user_module(const std::filesystem::path& data_dir) {
  auto repository = UserInfoRepository::create(data_dir);
  if (!repository) return std::unexpected(repository.error());
  return std::make_shared<UserModuleState>(UserModuleState{std::move(*repository)});
}

// Stops at the first bad member and leaves cached_at for the caller to fill. For example,
// {"id":"7","phone":null} gives id "7" and no phone, while a phone of 5 gives "invalid type:
// number, expected a string".
std::expected<CachedUserInfo, std::string> read_user_info(const nlohmann::json& data) {
  if (!data.is_object())
    return std::unexpected("invalid type: " + std::string(data.type_name()) + ", expected struct UserInfo");
  CachedUserInfo info;
  auto id = data.find("id");
  if (id == data.end()) return std::unexpected(std::string("missing field `id`"));
  if (!id->is_string()) return std::unexpected("invalid type: " + std::string(id->type_name()) + ", expected a string");
  info.id = id->get<std::string>();
  auto optional = [&](const char* key, std::optional<std::string>& slot) -> std::expected<void, std::string> {
    auto member = data.find(key);
    if (member == data.end() || member->is_null()) return {};
    if (!member->is_string())
      return std::unexpected("invalid type: " + std::string(member->type_name()) + ", expected a string");
    slot = member->get<std::string>();
    return {};
  };
  // Each pair ties a JSON key to the field it fills; the pointers stay valid because info outlives
  // the loop.
  for (auto [key, slot] : {std::pair{"phone", &info.phone}, std::pair{"email", &info.email},
                           std::pair{"nickname", &info.nickname}, std::pair{"userType", &info.user_type}}) {
    if (auto read = optional(key, *slot); !read) return std::unexpected(read.error());
  }
  return info;
}

namespace {

// With report false a failed delete still gives none, though the repository has logged it; with
// report true the caller gets that error.
std::expected<std::optional<CachedUserInfo>, UserError> end_of_session(const UserModuleState& user, bool report) {
  log::info(logs::kService, "[user][service] clear_cache");
  auto removed = user.repository.remove();
  if (!removed && report) return std::unexpected(removed.error());
  return std::optional<CachedUserInfo>{};
}

// "200130" is the service's word for an account that does not exist.
UserError from_client_error(const auth::ApiClientError& error) {
  if (error.kind() == auth::ApiClientError::Kind::Server && error.server_code() == "200130")
    return UserError::user_not_found();
  return UserError::auth(auth::map_api_error_to_auth(error));
}

}  // namespace

std::expected<std::optional<CachedUserInfo>, UserError> fetch_user_info(auth::AuthModuleState& auth,
                                                                        const UserModuleState& user) {
  log::info(logs::kService, "[user][service] sync_user_info");
  auto usable = auth::has_access_token(auth);
  if (!usable) return std::unexpected(UserError::auth(usable.error()));
  if (!*usable) return end_of_session(user, true);

  auto answer = auth::send_protected_request(auth, "/v1/users/info", std::nullopt);
  if (!answer) {
    if (auto* error = std::get_if<auth::AuthError>(&answer.error())) {
      if (error->kind() == auth::AuthError::Kind::LoginRequired) return end_of_session(user, false);
      return std::unexpected(UserError::auth(*error));
    }
    return std::unexpected(from_client_error(std::get<auth::ApiClientError>(answer.error())));
  }
  auto decoded = auth::decode_data<CachedUserInfo>(*answer, read_user_info);
  // An answer that can't be decoded goes through the same mapping as a failed request, including
  // the check for a missing account.
  if (!decoded) return std::unexpected(from_client_error(decoded.error()));
  auto stamp = auth::format_utc_stamp(user.now());
  if (!stamp) return std::unexpected(user_operation_failed("格式化用户信息缓存时间失败: " + stamp.error()));
  decoded->cached_at = *stamp;
  if (auto saved = user.repository.save(*decoded); !saved) return std::unexpected(saved.error());
  return std::optional<CachedUserInfo>(std::move(*decoded));
}

}  // namespace brevo::user
