#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth/api_client_error.h"
#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::auth {

// The error of signing in, the stored token and its refresh. Remote carries a service-client
// error and takes its code and message; every other kind has its own fixed code and message.
class AuthError final : public CodedError {
 public:
  enum class Kind {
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
    Remote,
  };

  explicit AuthError(Kind kind) : kind_(kind) {}
  static AuthError login_required() { return AuthError(Kind::LoginRequired); }

  // Every kind but Remote, with its code and message, in the order of Kind (Remote's row holds
  // placeholders: its code and message are the carried error's).
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  const std::optional<ApiClientError>& remote() const { return remote_; }

  std::string_view code() const override;
  std::string message() const override;
  std::string debug() const;

 private:
  friend AuthError auth_error_invalid_token(std::string detail);
  friend AuthError auth_error_repository(std::string detail);
  friend AuthError map_api_error_to_auth(ApiClientError error);
  AuthError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  explicit AuthError(ApiClientError remote) : kind_(Kind::Remote), remote_(std::move(remote)) {}

  Kind kind_;
  std::string detail_;
  std::optional<ApiClientError> remote_;
};

// InvalidToken and RepositoryFailed; each logs its warning with the detail when made.
AuthError auth_error_invalid_token(std::string detail);
AuthError auth_error_repository(std::string detail);

// Unauthorized becomes LoginRequired, the service's code answers their own kinds, anything
// else is Remote (logged as a warning with the client error's debug form).
AuthError map_api_error_to_auth(ApiClientError error);

}  // namespace brevo::auth
