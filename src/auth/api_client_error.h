#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::auth {

// Every way a request to the account service can fail. The message is fixed per kind; the
// server's code and message or the detail are for callers and the debug form only.
class ApiClientError final : public CodedError {
 public:
  enum class Kind { Unauthorized, Server, Transport, Decode };

  static ApiClientError unauthorized() { return ApiClientError(Kind::Unauthorized, {}, {}); }
  static ApiClientError server(std::string code, std::string message) {
    return ApiClientError(Kind::Server, std::move(code), std::move(message));
  }
  static ApiClientError transport(std::string detail) { return ApiClientError(Kind::Transport, std::move(detail), {}); }
  static ApiClientError decode(std::string detail) { return ApiClientError(Kind::Decode, std::move(detail), {}); }

  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  // Server: the service's (trimmed) code and its message.
  const std::string& server_code() const { return first_; }
  const std::string& server_message() const { return second_; }
  // Transport and Decode: what went wrong, in words.
  const std::string& detail() const { return first_; }

  std::string_view code() const override;
  std::string message() const override;
  // The variant's name with its fields, e.g. Server { code: "200003", message: "x" }.
  std::string debug() const;

  friend bool operator==(const ApiClientError& a, const ApiClientError& b) {
    return a.kind_ == b.kind_ && a.first_ == b.first_ && a.second_ == b.second_;
  }

 private:
  ApiClientError(Kind kind, std::string first, std::string second)
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  Kind kind_;
  std::string first_;
  std::string second_;
};

}  // namespace brevo::auth
