#pragma once

#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/provider_bounds.h"

namespace brevo::byok {

// The checked, normal form of a provider's base URL: scheme and host in lower case, no default
// port, no trailing "/". Refused (InvalidConfig): anything but http(s), user information, a query
// or fragment, brackets and braces (plain or percent-encoded), control characters, a URL that
// already names the "/chat/completions" endpoint, and plain http to a host that is not this
// machine, since the key travels in a header and must never cross a network in the clear. A text
// longer than `max_bytes` is refused before anything else, naming the field and the bound; a URL
// already stored is checked with no length bound (it is in the file already).
std::expected<std::string, ByokError> normalize_api_base_url(std::string_view text,
                                                             std::size_t max_bytes = kMaxApiBaseUrlBytes);

// The `max_bytes` of a URL that is already stored, or made from one that passed its bound.
inline constexpr std::size_t kStoredUrlBytes = std::numeric_limits<std::size_t>::max();

// True for "localhost", 127.0.0.0/8 and ::1 (the host as a URL writes it, IPv6 in brackets).
bool is_loopback_host(std::string_view host);

}  // namespace brevo::byok
