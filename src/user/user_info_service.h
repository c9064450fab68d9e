#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/token_service.h"
#include "user/user_info_repository.h"

namespace brevo::user {

// The user module's shared state: the one repository of "user_info.json".
struct UserModuleState {
  static constexpr std::string_view kStateName = "UserModuleState";
  UserInfoRepository repository;
  // The fetch's clock (tests pin it).
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

std::expected<std::shared_ptr<UserModuleState>, UserError> init_user_module(const std::filesystem::path& data_dir);

// The account record the service answers: id required (a string), the rest text or null.
std::expected<CachedUserInfo, std::string> read_user_info(const nlohmann::json& data);

// Fetches the record, stores it and answers it; none when nobody is signed in (the cache is
// then deleted). Any other failure leaves the cache as it was.
std::expected<std::optional<CachedUserInfo>, UserError> fetch_user_info(auth::AuthModuleState& auth,
                                                                        const UserModuleState& user);

}  // namespace brevo::user
