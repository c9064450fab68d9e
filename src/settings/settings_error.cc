#include "settings/log_channels.h"
#include "settings/settings_error.h"

#include "base/log/log.h"

namespace brevo::settings {

namespace {
}

SettingsError SettingsError::read_failed(std::string detail) {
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

std::string_view SettingsError::code() const {
  switch (kind_) {
    case Kind::ReadFailed: return "412001";
    case Kind::WriteFailed: return "412002";
    case Kind::OperationFailed: return "412900";
  }
  return "412900";
}

std::string SettingsError::message() const {
  switch (kind_) {
    case Kind::ReadFailed: return "设置读取失败";
    case Kind::WriteFailed: return "设置写入失败";
    case Kind::OperationFailed: return "设置操作失败";
  }
  return "设置操作失败";
}

}  // namespace brevo::settings
