/*
 * Builds the user errors that carry a detail, writing that detail to the log on the way, so
 * callers need not log it again.
 */
#include "user/user_error.h"

#include "user/log_channels.h"

namespace brevo::user {

UserError user_repository_failed(std::string detail) {
  log::warn(logs::kError, "[user][repository] failed error={}", detail);
  return UserError(UserError::Kind::RepositoryFailed, std::move(detail));
}

UserError user_operation_failed(std::string detail) {
  log::warn(logs::kError, "[user][service] failed error={}", detail);
  return UserError(UserError::Kind::OperationFailed, std::move(detail));
}

}  // namespace brevo::user
