#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevo::shell {

inline constexpr std::string_view kSessionCookie = "brevoscribe_session";

// The bridge answers only requests addressed to itself: Host "127.0.0.1:PORT" or
// "localhost:PORT" (guards against DNS rebinding), and an Origin, when sent, of the same two.
bool host_allowed(std::string_view host, unsigned short port);
bool origin_allowed(std::optional<std::string_view> origin, unsigned short port);

// The value of one cookie in a Cookie header.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// True when the session cookie or an "Authorization: Bearer" header (scheme in any case)
// carries the token.
bool carries_token(std::string_view cookie_header, std::string_view authorization, std::string_view token);

// The raw (still percent-encoded) value of a query parameter of a request target.
std::optional<std::string_view> query_param(std::string_view target, std::string_view name);

// The Set-Cookie value that hands the page its session.
std::string session_cookie(std::string_view token);

}  // namespace brevo::shell
