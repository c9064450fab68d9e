#include "auth/api_client_error.h"

#include <fmt/format.h>

namespace brevo::auth {

namespace {

using enum ApiClientError::Kind;
constexpr auto kCases = make_error_table<Decode>({
    {Unauthorized, "401001", "登录已失效，请重新登录"},
    {Server, "401002", "服务暂时不可用，请稍后重试"},
    {Transport, "401003", "无法连接服务器，请检查网络后重试"},
    {Decode, "401004", "服务器响应异常，请稍后重试"},
});

// A text in the debug form: quoted, with quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::span<const ErrorCase<ApiClientError::Kind>> ApiClientError::cases() { return kCases.cases(); }

std::string_view ApiClientError::code() const { return kCases[kind_].code; }

std::string ApiClientError::message() const { return std::string(kCases[kind_].message); }

std::string ApiClientError::debug() const {
  switch (kind_) {
    case Unauthorized:
      return "Unauthorized";
    case Server:
      return fmt::format("Server {{ code: {}, message: {} }}", quoted(first_), quoted(second_));
    case Transport:
      return fmt::format("Transport {{ detail: {} }}", quoted(first_));
    case Decode:
      return fmt::format("Decode {{ detail: {} }}", quoted(first_));
  }
  return {};
}

}  // namespace brevo::auth
