#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth/auth_error.h"
#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::user {

// The error of the user's account record. Auth carries a sign-in error and takes its code and
// message; the others have fixed ones. Details go to the log only.
class UserError final : public CodedError {
 public:
  enum class Kind { Auth, UserNotFound, RepositoryFailed, OperationFailed };

  static UserError auth(auth::AuthError error) { return UserError(std::move(error)); }
  static UserError user_not_found() { return UserError(Kind::UserNotFound, {}); }

  // UserNotFound, RepositoryFailed and OperationFailed with their codes and messages.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  const std::optional<auth::AuthError>& auth_error() const { return auth_; }

  std::string_view code() const override;
  std::string message() const override;

 private:
  friend UserError user_repository_failed(std::string detail);
  friend UserError user_operation_failed(std::string detail);
  UserError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  explicit UserError(auth::AuthError error) : kind_(Kind::Auth), auth_(std::move(error)) {}
  Kind kind_;
  std::string detail_;
  std::optional<auth::AuthError> auth_;
};

// Each logs its warning with the detail when made.
UserError user_repository_failed(std::string detail);
UserError user_operation_failed(std::string detail);

}  // namespace brevo::user
