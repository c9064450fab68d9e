#include "user/user_error.h"

#include "user/log_channels.h"

namespace brevo::user {

namespace {

using enum UserError::Kind;
constexpr auto kCases = make_error_table<OperationFailed>({
    {Auth, "403900", "-"},
    {UserNotFound, "403001", "用户不存在"},
    {RepositoryFailed, "403004", "用户数据读写失败"},
    {OperationFailed, "403900", "用户信息操作失败"},
});

}  // namespace

std::span<const ErrorCase<UserError::Kind>> UserError::cases() { return kCases.cases().subspan(1); }

std::string_view UserError::code() const { return kind_ == Auth ? auth_->code() : kCases[kind_].code; }

std::string UserError::message() const { return kind_ == Auth ? auth_->message() : std::string(kCases[kind_].message); }

UserError user_repository_failed(std::string detail) {
  log::warn(logs::kError, "[user][repository] failed error={}", detail);
  return UserError(RepositoryFailed, std::move(detail));
}

UserError user_operation_failed(std::string detail) {
  log::warn(logs::kError, "[user][service] failed error={}", detail);
  return UserError(OperationFailed, std::move(detail));
}

}  // namespace brevo::user
