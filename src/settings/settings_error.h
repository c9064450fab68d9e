#pragma once

#include <string>

#include "base/error/module_error.h"

namespace brevo::settings {

enum class SettingsErrorKind { ReadFailed, WriteFailed, OperationFailed };

// The settings store's error. The detail (a fixed prefix and the underlying failure's text)
// goes to the log once, when the error is made; the front end only sees code and message.
class SettingsError final : public ModuleError<SettingsError, SettingsErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::OperationFailed>({
      {Kind::ReadFailed, "412001", "设置读取失败"},
      {Kind::WriteFailed, "412002", "设置写入失败"},
      {Kind::OperationFailed, "412900", "设置操作失败"},
  });

  static SettingsError read_failed(std::string detail);
  static SettingsError write_failed(std::string detail);
  static SettingsError operation_failed(std::string detail);

 private:
  using ModuleError::ModuleError;
};

}  // namespace brevo::settings
