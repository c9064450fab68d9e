#pragma once

#include <string_view>

namespace brevo::shell {

// Strips the optional white space (spaces and tabs) that HTTP allows around header values.
inline std::string_view trim_http_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace brevo::shell
