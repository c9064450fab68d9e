/*
 * Decides from header text alone whether a request may be served, and builds the cookie that later
 * requests present. screen_request checks host, then origin, then the token, which may come from
 * query_param on the start URL or through carries_token. Nothing here keeps state.
 */
#include "shell/bridge/request_guard.h"

#include <cctype>

#include <fmt/format.h>

#include "shell/bridge/http_text.h"
#include "shell/bridge/session_token.h"

namespace brevo::shell {

bool host_allowed(std::string_view host, unsigned short port) {
  return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool origin_allowed(std::optional<std::string_view> origin, unsigned short port) {
  // Absent passes, but an opaque "null" origin matches neither string and is refused.
  if (!origin) return true;
  return *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
}

std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    auto end = cookie_header.find(';');
    std::string_view pair = trim_http_whitespace(cookie_header.substr(0, end));
    cookie_header = end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    // The first cookie of that name wins; later duplicates are not looked at.
    if (trim_http_whitespace(pair.substr(0, eq)) == name) return std::string(trim_http_whitespace(pair.substr(eq + 1)));
  }
  return std::nullopt;
}

bool carries_token(std::string_view cookie_header, std::string_view authorization, std::string_view token) {
  // A wrong cookie does not refuse the request: the Authorization header still gets its turn.
  if (auto cookie = cookie_value(cookie_header, kSessionCookie); cookie && tokens_equal(token, *cookie)) {
    return true;
  }
  // The scheme is case-insensitive ("bearer" too); one or more spaces separate it from the token.
  constexpr std::string_view kBearer = "bearer";
  authorization = trim_http_whitespace(authorization);
  // The size test keeps index 6 in range; a bare "Bearer " is trimmed to six characters and fails
  // here.
  if (authorization.size() <= kBearer.size() || authorization[kBearer.size()] != ' ') return false;
  for (std::size_t i = 0; i < kBearer.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kBearer[i]) return false;
  }
  return tokens_equal(token, trim_http_whitespace(authorization.substr(kBearer.size())));
}

std::optional<std::string_view> query_param(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    auto eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    // "?token" yields an empty value, not nullopt, and "?token=a=b" yields "a=b". The view points
    // into target, which must outlive it.
    if (key == name) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
  }
  return std::nullopt;
}

std::string session_cookie(std::string_view token) {
  // HttpOnly hides the token from page scripts; SameSite=Strict keeps it off cross-site requests.
  return fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", kSessionCookie, token);
}

}  // namespace brevo::shell
