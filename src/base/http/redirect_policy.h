#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace brevo::http {

// The protocols (as libcurl's CURLOPT_REDIR_PROTOCOLS_STR names them) a redirect of a request
// to `url` may lead to: its own scheme only, so an https exchange never continues over plain
// http, and no redirect leaves the web for another protocol.
inline const char* same_scheme_redirects(std::string_view url) {
  constexpr std::string_view kHttps = "https:";
  bool https = url.size() >= kHttps.size();
  for (std::size_t i = 0; https && i < kHttps.size(); ++i) {
    https = std::tolower(static_cast<unsigned char>(url[i])) == kHttps[i];
  }
  return https ? "https" : "http";
}

}  // namespace brevo::http
