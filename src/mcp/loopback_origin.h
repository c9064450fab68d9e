#pragma once

#include <optional>
#include <string_view>

// The DNS-rebinding defence: a page on another site may reach 127.0.0.1, but its browser names
// that site in Origin, and a rebound name in Host. Both must name this machine's loopback.
namespace brevo::mcp {

// The host of an absolute URL as the WHATWG URL Standard parses it (domains of the special
// schemes lower-cased and percent-decoded, IPv4 addresses normalised from any of their short
// forms, IPv6 in brackets); nullopt when the text is not an absolute URL or has no host.
std::optional<std::string> url_host(std::string_view url);

// Whether a host as url_host gives it is this machine's loopback name or address.
bool is_loopback_host(std::string_view host);

// No Origin, "null", or a URL whose host is loopback: pass. Bytes outside tab and 0x20..0x7E refuse.
bool origin_allowed(std::optional<std::string_view> origin);

// No Host (an HTTP/1.0 client), or "name[:port]" whose name is loopback: pass.
bool host_allowed(std::optional<std::string_view> host);

}  // namespace brevo::mcp
