#pragma once

#include <optional>
#include <string>

#include "auth/auth_error.h"
#include "base/error/module_error.h"

namespace brevo::user {

enum class UserErrorKind {
  UserNotFound,
  RepositoryFailed,
  OperationFailed,
  // A sign-in error carried unchanged: its code and message are that error's.
  Auth,
};

// The error of the user's account record. Auth carries a sign-in error and takes its code and
// message; the others have fixed ones. Details go to the log only.
class UserError final : public ModuleError<UserError, UserErrorKind> {
 public:
  // UserNotFound, RepositoryFailed and OperationFailed with their codes and messages.
  static constexpr auto kCases = make_error_table<Kind::OperationFailed>({
      {Kind::UserNotFound, "403001", "用户不存在"},
      {Kind::RepositoryFailed, "403004", "用户数据读写失败"},
      {Kind::OperationFailed, "403900", "用户信息操作失败"},
  });

  static UserError auth(auth::AuthError error) { return UserError(std::move(error)); }
  static UserError user_not_found() { return UserError(Kind::UserNotFound, {}); }

  const std::optional<auth::AuthError>& auth_error() const { return auth_; }
  // The carried sign-in error of Auth, nullptr otherwise.
  const CodedError* carried() const { return auth_ ? &*auth_ : nullptr; }

  friend bool operator==(const UserError&, const UserError&) = default;

 private:
  friend UserError user_repository_failed(std::string detail);
  friend UserError user_operation_failed(std::string detail);
  UserError(Kind kind, std::string detail) : ModuleError(kind, std::move(detail)) {}
  explicit UserError(auth::AuthError error) : ModuleError(Kind::Auth), auth_(std::move(error)) {}
  std::optional<auth::AuthError> auth_;
};

// Each logs its warning with the detail when made.
UserError user_repository_failed(std::string detail);
UserError user_operation_failed(std::string detail);

}  // namespace brevo::user
