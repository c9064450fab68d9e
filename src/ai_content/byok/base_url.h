#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ai_content/byok/byok_error.h"

namespace brevo::byok {

// The checked, normal form of a provider's base URL: scheme and host in lower case, no default
// port, no trailing "/". Refused (InvalidConfig): anything but http(s), user information, a query
// or fragment, brackets and braces (plain or percent-encoded), control characters, a URL that
// already names the "/chat/completions" endpoint, and plain http to a host that is not this
// machine, since the key travels in a header and must never cross a network in the clear. A text
// longer than kMaxApiBaseUrlBytes is refused before anything else.
std::expected<std::string, ByokError> normalize_api_base_url(std::string_view text);

// Real base URLs are under 200 bytes (a gateway's with account and gateway ids among the longest);
// 2,048 is the length beyond which browsers and many servers stop taking URLs at all.
inline constexpr std::size_t kMaxApiBaseUrlBytes = 2048;

// True for "localhost", 127.0.0.0/8 and ::1 (the host as a URL writes it, IPv6 in brackets).
bool is_loopback_host(std::string_view host);

}  // namespace brevo::byok
