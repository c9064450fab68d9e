/*
 * Renders a client error as its variant name with its fields, for log lines such as the warning in
 * map_api_error_to_auth.
 */
#include "auth/api_client_error.h"

#include <fmt/format.h>

namespace brevo::auth {

namespace {

using enum ApiClientError::Kind;

// A text in the debug form: quoted, with quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The text a"b comes out as "a\"b", so a quote inside a server message can't pass for the end
    // of the field.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string ApiClientError::debug() const {
  switch (kind()) {
    case Unauthorized:
      return "Unauthorized";
    case Server:
      return fmt::format("Server {{ code: {}, message: {} }}", quoted(detail()), quoted(server_message_));
    case Transport:
      return fmt::format("Transport {{ detail: {} }}", quoted(detail()));
    case Decode:
      return fmt::format("Decode {{ detail: {} }}", quoted(detail()));
  }
  return {};
}

}  // namespace brevo::auth
