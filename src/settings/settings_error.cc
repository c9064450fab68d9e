#include "settings/settings_error.h"

#include "base/log/log.h"
#include "settings/log_channels.h"

namespace brevo::settings {

namespace {

using enum SettingsError::Kind;

constexpr auto kCases = make_error_table<OperationFailed>({
    {ReadFailed, "412001", "设置读取失败"},
    {WriteFailed, "412002", "设置写入失败"},
    {OperationFailed, "412900", "设置操作失败"},
});

}  // namespace

std::span<const ErrorCase<SettingsError::Kind>> SettingsError::cases() { return kCases.cases(); }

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

std::string_view SettingsError::code() const { return kCases[kind_].code; }

std::string SettingsError::message() const { return std::string(kCases[kind_].message); }

}  // namespace brevo::settings
