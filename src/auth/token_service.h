#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "auth/access_token_repository.h"
#include "auth/api_client.h"
#include "auth/auth_error.h"

namespace brevo::auth {

// A token is renewed once this much or less of its life remains.
inline constexpr std::int64_t kRefreshMarginSeconds = 604'800;

// The account module's shared state. No sign-in data is held here: the sign-in is the file.
struct AuthModuleState {
  static constexpr std::string_view kStateName = "AuthModuleState";
  AccessTokenRepository repository;
  ApiClient account_client;
  // Serialises refreshes; guards no data of its own.
  std::mutex refresh_lock;
  // Unix seconds now (tests move it).
  std::function<std::int64_t()> now_seconds;

  AuthModuleState(AccessTokenRepository repo, ApiClient client, std::function<std::int64_t()> now = {});
};

// Builds the state on the data folder and the service's base URL.
std::expected<std::shared_ptr<AuthModuleState>, AuthError> init_auth_module(const std::filesystem::path& data_dir,
                                                                            std::string_view base_url);

// The data of the login and refresh answers.
struct TokenResponse {
  std::string token;
  std::string token_type;
  bool registered = false;
};
std::expected<TokenResponse, std::string> read_token_response(const nlohmann::json& data);

// The `exp` claim of a JWT (payload in base64url, padded or not).
std::expected<std::int64_t, AuthError> decode_jwt_claims(std::string_view token);

std::expected<StoredAccessToken, AuthError> save_login_token(const AccessTokenRepository& repository,
                                                             const TokenResponse& response);

// A stored token whose expiry second lies after now.
std::expected<bool, AuthError> has_access_token(const AuthModuleState& state);

// A token that may be sent, renewed first when it has seven days or less left.
std::expected<StoredAccessToken, AuthError> get_valid_access_token(AuthModuleState& state);

// Drops the stored token after the service refused exactly that token (Unauthorized only).
void clear_token_if_current(const AuthModuleState& state, const std::string& token, const ApiClientError& error);

// A failure of a protected request: the token step's AuthError, or the request's own error.
using ProtectedFailure = std::variant<AuthError, ApiClientError>;

// Sends a request with the user's authority: a valid token first, then the request; a refused
// token is logged, dropped when still stored, and answers LoginRequired. `body` null means GET.
std::expected<nlohmann::json, ProtectedFailure> send_protected_request(
    AuthModuleState& state, std::string_view path, const std::optional<nlohmann::ordered_json>& body);

}  // namespace brevo::auth
