#pragma once

#include <string>

#include "base/error/module_error.h"

namespace brevo::auth {

enum class ApiClientErrorKind { Unauthorized, Server, Transport, Decode };

// Every way a request to the account service can fail. The message is fixed per kind; the
// server's code and message or the detail are for callers and the debug form only.
class ApiClientError final : public ModuleError<ApiClientError, ApiClientErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::Decode>({
      {Kind::Unauthorized, "401001", "登录已失效，请重新登录"},
      {Kind::Server, "401002", "服务暂时不可用，请稍后重试"},
      {Kind::Transport, "401003", "无法连接服务器，请检查网络后重试"},
      {Kind::Decode, "401004", "服务器响应异常，请稍后重试"},
  });

  static ApiClientError unauthorized() { return ApiClientError(Kind::Unauthorized, {}, {}); }
  static ApiClientError server(std::string code, std::string message) {
    return ApiClientError(Kind::Server, std::move(code), std::move(message));
  }
  static ApiClientError transport(std::string detail) { return ApiClientError(Kind::Transport, std::move(detail), {}); }
  static ApiClientError decode(std::string detail) { return ApiClientError(Kind::Decode, std::move(detail), {}); }

  // Server: the service's (trimmed) code and its message. Transport and Decode: detail(), what
  // went wrong, in words.
  const std::string& server_code() const { return detail(); }
  const std::string& server_message() const { return server_message_; }

  // The variant's name with its fields, e.g. Server { code: "200003", message: "x" }.
  std::string debug() const;

  friend bool operator==(const ApiClientError&, const ApiClientError&) = default;

 private:
  ApiClientError(Kind kind, std::string first, std::string second)
      : ModuleError(kind, std::move(first)), server_message_(std::move(second)) {}
  std::string server_message_;
};

}  // namespace brevo::auth
