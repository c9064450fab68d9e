/*
 * Decides whether an Origin or Host header names this machine's loopback. Both checks first refuse
 * bytes that URL parsing would drop or reinterpret, then reduce the header to a host with url_host
 * and compare that with a short list of loopback spellings. url_host cuts out scheme, user info
 * and port, and special_host normalises what remains, so the many ways to write one address meet
 * in a single form. A parse failure comes back as nullopt and ends in refusal.
 */
#include "mcp/loopback_origin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brevo::mcp {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives -1 for anything but a hex digit. ipv4_number uses it for every base and compares the
// result with the base, so '8' in an octal part is refused.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept as it is. Decoding runs once: "%6cocalhost"
// becomes "localhost", while "%256c" becomes "%6c", whose '%' special_host then refuses.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// One IPv4 part in decimal, octal (leading 0) or hexadecimal (0x); nullopt when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    base = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    base = 8;
  }
  // Only a bare "0x" gets here empty, and it counts as zero. A lone "0" is too short for the octal
  // branch and is read as decimal.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps the value near 2^40 at most, so the next multiplication by
    // up to 16 cannot overflow 64 bits however long the part is.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // past any valid form: failure below
  }
  return value;
}

// Returns at least one part even for empty text, which lets callers use back() unchecked. The
// parts are views into `text`. "a." gives "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Whether the host "ends in a number" and so must be an IPv4 address.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x';
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave. For "127.1" the limit is 2^24 and
  // the address is (127 << 24) + 1, or 127.0.0.1. A lone "2130706433" has the limit 2^32 and gives
  // the same address.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

bool forbidden_domain_char(char c) {
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  // Without the unsigned cast, bytes from 0x80 up could be negative and would compare as control
  // characters.
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x1F || byte == 0x7F || kForbidden.find(c) != std::string_view::npos;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The host of a special-scheme URL's authority text, or nullopt when it does not parse.
std::optional<std::string> special_host(std::string_view host, std::string_view scheme) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    std::string inner(host.substr(1, host.size() - 2));
    std::array<unsigned char, 16> bytes{};
    // Comparing the parsed bytes and not the text makes "[0:0:0:0:0:0:0:1]" equal to "[::1]".
    if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return std::nullopt;
    static constexpr std::array<unsigned char, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Only loopback matters here; any other address stands for itself in bracketed form.
    return bytes == kLoopback ? std::string("[::1]") : "[" + inner + "]";
  }
  std::string domain = percent_decode(host);
  std::transform(domain.begin(), domain.end(), domain.begin(), lower);
  if (domain.empty()) {
    if (scheme == "file") return std::string();
    return std::nullopt;
  }
  // Must follow decoding, so that an encoded delimiter such as "%2f" is caught as '/'.
  if (std::any_of(domain.begin(), domain.end(), forbidden_domain_char)) return std::nullopt;
  if (ends_in_number(domain)) return parse_ipv4(domain);
  if (scheme == "file" && domain == "localhost") return std::string();
  return domain;
}

}  // namespace

std::optional<std::string> url_host(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and tabs and newlines anywhere.
  std::string url;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);
  }
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && is_c0_or_space(url.front())) url.erase(url.begin());
  while (!url.empty() && is_c0_or_space(url.back())) url.pop_back();

  std::string_view text = url;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(lower(c));
  }
  std::string_view rest = text.substr(colon + 1);
  // Special schemes take any run of slashes or backslashes, even none, so "http:localhost" has a
  // host. Other schemes need exactly "//" before one.
  bool special = is_special(scheme);
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else {
    if (!rest.starts_with("//")) return std::nullopt;  // no authority: no host
    rest.remove_prefix(2);
  }
  std::size_t end = rest.find_first_of(special ? std::string_view("/\\?#") : std::string_view("/?#"));
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // The port follows the last colon outside brackets.
  std::size_t bracket = authority.rfind(']');
  std::size_t port_colon = authority.rfind(':');
  // In "[::1]" the last colon lies before the bracket and belongs to the address; in "[::1]:80" it
  // comes after and starts the port.
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    std::string_view port = authority.substr(port_colon + 1);
    if (!std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
    // The length test comes first so that std::stoul sees at most five digits and cannot throw for
    // range. An empty port, as in "localhost:", is accepted.
    if (!port.empty() && (port.size() > 5 || std::stoul(std::string(port)) > 65535)) return std::nullopt;
    host = authority.substr(0, port_colon);
  }
  if (special) {
    auto parsed = special_host(host, scheme);
    if (!parsed || parsed->empty()) return std::nullopt;
    return parsed;
  }
  if (host.empty()) return std::nullopt;
  // Hosts of other schemes are returned as written, with no lower-casing or address parsing.
  return std::string(host);
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

bool origin_allowed(std::optional<std::string_view> origin) {
  if (!origin) return true;
  for (char c : *origin) {
    auto byte = static_cast<unsigned char>(c);
    // Has to run on the raw header, since url_host removes line breaks and trims control
    // characters, which would hide them from any later check.
    if (byte != 0x09 && (byte < 0x20 || byte > 0x7E)) return false;
  }
  if (*origin == "null") return true;
  auto host = url_host(*origin);
  return host && is_loopback_host(*host);
}

bool host_allowed(std::optional<std::string_view> host) {
  if (!host) return true;
  // These characters would let the URL built below take only a piece of the header as its host:
  // "a.com@localhost" would be read as "localhost".
  if (host->empty() || host->find_first_of("/\\?#@") != std::string_view::npos) return false;
  for (char c : *host) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte > 0x7E) return false;
  }
  // The http scheme is lent only to reuse url_host, which drops the port and normalises the name:
  // "LOCALHOST:8080" becomes "localhost".
  auto parsed = url_host("http://" + std::string(*host));
  return parsed && is_loopback_host(*parsed);
}

}  // namespace brevo::mcp
