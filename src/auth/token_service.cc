/*
 * Keeps the stored sign-in token usable and sends requests with it. Login and refresh answers are
 * parsed, the expiry is taken from the JWT itself, and both are saved together. Each protected
 * request first asks for a valid token, which may trigger a refresh, and a refused token is
 * removed from the file. The file is the only shared sign-in state, so the code loads it again
 * after waiting for the lock or the network and compares tokens before it changes anything.
 */
#include "auth/token_service.h"

#include <chrono>

#include "auth/log_channels.h"

namespace brevo::auth {

namespace {

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives a symbol's six-bit value, or -1 outside the URL alphabet. "=" is also -1, which is how
// unpadded mode rejects padding.
int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// base64url; `padded` wants the canonical "=" padding, otherwise none may appear.
std::expected<std::string, std::string> decode_base64url(std::string_view text, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid padding"));
    // Counts at most two; a third "=" stays in the text and fails below as an invalid symbol.
    std::size_t pad = 0;
    while (pad < 2 && text.size() > pad && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
    // One "=" after three symbols, two after two, none after a full group.
    if (pad != (4 - text.size() % 4) % 4) return std::unexpected(std::string("Invalid padding"));
  }
  // A single symbol left over carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(std::string("Invalid input length"));
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = base64url_value(text[i]);
    if (value < 0)
      return std::unexpected("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                             std::to_string(i) + ".");
    // For "TWE" the values are 19, 22 and 4. After two symbols 12 bits are held and "M" goes out,
    // leaving 4; the third makes 10, "a" goes out, and 2 zero bits remain. Older bits may shift
    // off the top, since at most 12 are still needed.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero (canonical encoding).
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::unexpected(std::string("Invalid last symbol"));
  return out;
}

}  // namespace

// An empty `now` selects the system clock, so now_seconds can be called after construction.
AuthModuleState::AuthModuleState(AccessTokenRepository repo, ApiClient client, std::function<std::int64_t()> now)
    : repository(std::move(repo)), account_client(std::move(client)), now_seconds(now ? std::move(now) : system_now) {}

std::expected<std::shared_ptr<AuthModuleState>, AuthError> init_auth_module(const std::filesystem::path& data_dir,
                                                                            std::string_view base_url) {
  auto repository = AccessTokenRepository::create(data_dir);
  if (!repository) return std::unexpected(repository.error());
  auto client = ApiClient::account(base_url);
  if (!client) return std::unexpected(map_api_error_to_auth(client.error()));
  // Built in place, because the mutex makes the state impossible to copy or move.
  return std::make_shared<AuthModuleState>(std::move(*repository), std::move(*client));
}

std::expected<TokenResponse, std::string> read_token_response(const nlohmann::json& data) {
  if (!data.is_object())
    return std::unexpected("invalid type: " + std::string(data.type_name()) + ", expected struct TokenResponse");
  TokenResponse response;
  // Fills one required string. A null member counts as a wrong type, not as missing.
  auto text = [&](const char* key, std::string& slot) -> std::expected<void, std::string> {
    auto member = data.find(key);
    if (member == data.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!member->is_string())
      return std::unexpected("invalid type: " + std::string(member->type_name()) + ", expected a string");
    slot = member->get<std::string>();
    return {};
  };
  if (auto read = text("token", response.token); !read) return std::unexpected(read.error());
  if (auto read = text("tokenType", response.token_type); !read) return std::unexpected(read.error());
  // Optional: absent or null leaves false, but another type fails the whole answer.
  if (auto member = data.find("registered"); member != data.end() && !member->is_null()) {
    if (!member->is_boolean())
      return std::unexpected("invalid type: " + std::string(member->type_name()) + ", expected a boolean");
    response.registered = member->get<bool>();
  }
  return response;
}

std::expected<std::int64_t, AuthError> decode_jwt_claims(std::string_view token) {
  auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::unexpected(auth_error_invalid_token("token 格式无效"));
  std::string_view payload = token.substr(first_dot + 1);
  // Without a second dot find gives npos and the whole rest is the payload, so "a.b" is read like
  // "a.b.c".
  payload = payload.substr(0, payload.find('.'));
  auto bytes = decode_base64url(payload, false);
  if (!bytes) {
    // "TWE=" fails the first attempt at "=" and passes this one. When both fail, the error text
    // comes from this padded attempt.
    bytes = decode_base64url(payload, true);
    if (!bytes) return std::unexpected(auth_error_invalid_token("解码 token payload 失败: " + bytes.error()));
  }
  auto claims = read_jwt_claims(*bytes);
  if (!claims) return std::unexpected(auth_error_invalid_token("解析 token exp 失败: " + claims.error()));
  return claims->exp;
}

std::expected<StoredAccessToken, AuthError> save_login_token(const AccessTokenRepository& repository,
                                                             const TokenResponse& response) {
  // Decoded before saving, so a token without a readable expiry does not replace the stored one.
  auto exp = decode_jwt_claims(response.token);
  if (!exp) return std::unexpected(exp.error());
  StoredAccessToken stored{response.token, response.token_type, *exp};
  if (auto saved = repository.save(stored); !saved) return std::unexpected(saved.error());
  return stored;
}

std::expected<bool, AuthError> has_access_token(const AuthModuleState& state) {
  auto stored = state.repository.load();
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return false;
  // The expiry second itself no longer counts: with expiry 1000, now 999 gives true and 1000 gives
  // false. The refresh margin plays no part here.
  return state.now_seconds() < (*stored)->expires_at_epoch_seconds;
}

std::expected<StoredAccessToken, AuthError> get_valid_access_token(AuthModuleState& state) {
  auto fresh_enough = [&](const StoredAccessToken& token) {
    // With 604,801 seconds left the token is used as it is; with 604,800 it is renewed. An expired
    // token gives a negative difference and is also sent for renewal.
    return token.expires_at_epoch_seconds - state.now_seconds() > kRefreshMarginSeconds;
  };
  auto stored = state.repository.load();
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(AuthError::login_required());
  if (fresh_enough(**stored)) return **stored;

  std::lock_guard lock(state.refresh_lock);
  // Another thread may have renewed the token while this one waited for the lock. Loading again
  // finds that result and avoids a second refresh with the old token.
  stored = state.repository.load();
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(AuthError::login_required());
  StoredAccessToken sent = **stored;
  if (fresh_enough(sent)) return sent;

  log::info(logs::kService, "[auth][service] refresh_token");
  // Bounded by the client's time-outs, so the lock is never held for longer.
  auto answer = state.account_client.post_json("/v1/auth/token/refresh", nlohmann::ordered_json::object(),
                                               Authorization{sent.token_type, sent.token});
  std::expected<TokenResponse, ApiClientError> response =
      answer ? decode_data<TokenResponse>(*answer, read_token_response)
             : std::expected<TokenResponse, ApiClientError>(std::unexpected(answer.error()));
  if (!response) {
    // Only a refusal drops the token; after a transport, decode or server failure it stays stored
    // and a later call can try again.
    clear_token_if_current(state, sent.token, response.error());
    return std::unexpected(map_api_error_to_auth(response.error()));
  }
  auto now_stored = state.repository.load();
  if (!now_stored) return std::unexpected(now_stored.error());
  // A logout or another sign-in during the request: the renewed token is not brought back.
  if (!*now_stored || (*now_stored)->token != sent.token) return std::unexpected(AuthError::login_required());
  return save_login_token(state.repository, *response);
}

// Runs with refresh_lock held when called from the refresh and without it from
// send_protected_request, so it must not take that lock itself: std::mutex is not recursive.
void clear_token_if_current(const AuthModuleState& state, const std::string& token, const ApiClientError& error) {
  if (error.kind() != ApiClientError::Kind::Unauthorized) return;
  auto stored = state.repository.load();
  if (!stored || !*stored) return;
  // If a request went out with token A and token B was stored meanwhile, the refusal of A must not
  // delete B.
  if ((*stored)->token != token) return;
  log::info(logs::kService, "[auth][service] clear_token");
  (void)state.repository.remove();
}

std::expected<nlohmann::json, ProtectedFailure> send_protected_request(
    AuthModuleState& state, std::string_view path, const std::optional<nlohmann::ordered_json>& body) {
  auto token = get_valid_access_token(state);
  if (!token) return std::unexpected(ProtectedFailure(token.error()));
  Authorization authorization{token->token_type, token->token};
  // An empty JSON object still means POST; only an absent body selects GET.
  auto answer = body ? state.account_client.post_json(path, *body, authorization)
                     : state.account_client.get_json(path, authorization);
  if (answer) return std::move(*answer);
  if (answer.error().kind() == ApiClientError::Kind::Unauthorized) {
    log::warn(logs::kService, "[auth][service] protected_auth_failed path={}", path);
    // The refusal is not retried with a refreshed token; the user has to sign in again.
    clear_token_if_current(state, token->token, answer.error());
    return std::unexpected(ProtectedFailure(AuthError::login_required()));
  }
  // Other errors pass on unchanged, so the caller can still tell their kinds apart.
  return std::unexpected(ProtectedFailure(answer.error()));
}

}  // namespace brevo::auth
