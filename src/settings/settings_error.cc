/*
 * Builds the settings errors; a read or write failure is logged as a warning at the moment it is
 * made, while an operation failure is made without a log line.
 */
#include "settings/settings_error.h"

#include "base/log/log.h"
#include "settings/log_channels.h"

namespace brevo::settings {

SettingsError SettingsError::read_failed(std::string detail) {
  // Logged before the move, which leaves the string's content unspecified.
  log::warn(logs::kError, "[settings][repository] read_failed error={}", detail);
  return SettingsError(Kind::ReadFailed, std::move(detail));
}

SettingsError SettingsError::write_failed(std::string detail) {
  log::warn(logs::kError, "[settings][repository] write_failed error={}", detail);
  return SettingsError(Kind::WriteFailed, std::move(detail));
}

SettingsError SettingsError::operation_failed(std::string detail) {
  return SettingsError(Kind::OperationFailed, std::move(detail));
}

}  // namespace brevo::settings
