/*
 * Checks an API base URL typed by a user and rewrites it in one normal form, or returns an error.
 * Text checks run first on the trimmed input, before the parser can encode or rearrange what they
 * look for. libcurl then splits the URL, and the result is rebuilt from scheme, host, non-default
 * port and path.
 */
#include "ai_content/byok/base_url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "base/text/utf8.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings handed out by curl_url_get belong to the caller and must be released with curl_free, not
// delete.
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL; nothing when the URL has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> owned(raw);
  return std::string(raw);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: tolower on a negative char value is undefined.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void drop_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

// Names are compared exactly, so the caller lowers the case first. IPv6 loopback is matched in
// brackets, the form in which libcurl returns such a host.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  if (host == "[::1]") return true;
  in_addr v4{};
  std::string owned(host);
  // The whole 127 block counts as loopback: in host byte order 0x7F000001 shifted right by 24
  // leaves 127. The copy above supplies the terminating null inet_pton needs.
  if (inet_pton(AF_INET, owned.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

std::expected<std::string, ByokError> normalize_api_base_url(std::string_view input, std::size_t max_bytes) {
  // The limit applies to the raw input, so surrounding white space counts towards it.
  if (input.size() > max_bytes) {
    return std::unexpected(ByokError::beyond({limit_field::kApiBaseUrl, limit_rule::kMaxBytes, max_bytes}));
  }
  std::string text(text::trim_white_space(input));
  drop_trailing_slashes(text);

  if (text.find_first_of("<>\\{}") != std::string::npos) return std::unexpected(InvalidConfig);
  if (text::has_control_character(text)) return std::unexpected(InvalidConfig);
  const std::string lowered = ascii_lower(text);
  // These are the encoded forms of the braces and angle brackets refused above; searching the
  // lowered copy catches %7B as well as %7b.
  for (std::string_view encoded : {"%7b", "%7d", "%3c", "%3e"}) {
    if (lowered.find(encoded) != std::string::npos) return std::unexpected(InvalidConfig);
  }
  // A query or fragment, even an empty one, is refused.
  if (text.find_first_of("?#") != std::string::npos) return std::unexpected(InvalidConfig);

  if (auto scheme_end = text.find("://"); scheme_end != std::string::npos) {
    std::string_view rest = std::string_view(text).substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    // Only the part before the first slash is searched, so an @ in the path is still accepted.
    if (authority.find('@') != std::string_view::npos) return std::unexpected(InvalidConfig);
  }

  UrlHandle url(curl_url());
  if (!url) return std::unexpected(InvalidConfig);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::unexpected(InvalidConfig);
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::unexpected(InvalidConfig);
  const std::string lowered_scheme = ascii_lower(*scheme);
  if (lowered_scheme != "http" && lowered_scheme != "https") return std::unexpected(InvalidConfig);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(InvalidConfig);
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) {
    return std::unexpected(InvalidConfig);
  }
  const std::string lowered_host = ascii_lower(*host);
  // Plain http is accepted for loopback hosts only; other hosts need https.
  if (lowered_scheme == "http" && !is_loopback_host(lowered_host)) return std::unexpected(InvalidConfig);

  std::string path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  // "/v1/" becomes "/v1" and a bare "/" becomes empty, so the result never ends in a slash.
  drop_trailing_slashes(path);
  if (path.ends_with("/chat/completions")) return std::unexpected(InvalidConfig);

  std::string result = lowered_scheme + "://" + lowered_host;
  // The flag leaves out a port that is the scheme's default: https with 443 gets no suffix, while
  // 8443 is kept.
  if (auto port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) result += ":" + *port;
  result += path;
  return result;
}

}  // namespace brevo::byok
