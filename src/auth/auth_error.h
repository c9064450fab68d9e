#pragma once

#include <optional>
#include <string>

#include "auth/api_client_error.h"
#include "base/error/module_error.h"

namespace brevo::auth {

enum class AuthErrorKind {
  LoginRequired,
  VerificationCodeTooFrequent,
  VerificationCodeNotFound,
  VerificationCodeUsed,
  VerificationCodeExpired,
  VerificationCodeIncorrect,
  EmailSendFailed,
  InvalidParameter,
  InvalidToken,
  RepositoryFailed,
  // A service-client error carried unchanged: its code and message are that error's.
  Remote,
};

// The error of signing in, the stored token and its refresh. Remote carries a service-client
// error and takes its code and message; every other kind has its own fixed code and message.
class AuthError final : public ModuleError<AuthError, AuthErrorKind> {
 public:
  // Every kind but Remote, in the order of Kind.
  static constexpr auto kCases = make_error_table<Kind::RepositoryFailed>({
      {Kind::LoginRequired, "402001", "用户未登录或登录已过期"},
      {Kind::VerificationCodeTooFrequent, "402002", "验证码发送过于频繁"},
      {Kind::VerificationCodeNotFound, "402003", "验证码不存在或已过期"},
      {Kind::VerificationCodeUsed, "402004", "验证码已使用"},
      {Kind::VerificationCodeExpired, "402005", "验证码已过期"},
      {Kind::VerificationCodeIncorrect, "402006", "验证码不正确"},
      {Kind::EmailSendFailed, "402007", "邮件发送失败"},
      {Kind::InvalidParameter, "402008", "参数无效"},
      {Kind::InvalidToken, "402009", "登录信息无效，请重新登录"},
      {Kind::RepositoryFailed, "402010", "登录信息读写失败"},
  });

  explicit AuthError(Kind kind) : ModuleError(kind) {}
  static AuthError login_required() { return AuthError(Kind::LoginRequired); }

  const std::optional<ApiClientError>& remote() const { return remote_; }
  // The carried client error of Remote, nullptr otherwise.
  const CodedError* carried() const { return remote_ ? &*remote_ : nullptr; }

  std::string debug() const;

  friend bool operator==(const AuthError&, const AuthError&) = default;

 private:
  friend AuthError auth_error_invalid_token(std::string detail);
  friend AuthError auth_error_repository(std::string detail);
  friend AuthError map_api_error_to_auth(ApiClientError error);
  AuthError(Kind kind, std::string detail) : ModuleError(kind, std::move(detail)) {}
  explicit AuthError(ApiClientError remote) : ModuleError(Kind::Remote), remote_(std::move(remote)) {}

  std::optional<ApiClientError> remote_;
};

// InvalidToken and RepositoryFailed; each logs its warning with the detail when made.
AuthError auth_error_invalid_token(std::string detail);
AuthError auth_error_repository(std::string detail);

// Unauthorized becomes LoginRequired, the service's code answers their own kinds, anything
// else is Remote (logged as a warning with the client error's debug form).
AuthError map_api_error_to_auth(ApiClientError error);

}  // namespace brevo::auth
