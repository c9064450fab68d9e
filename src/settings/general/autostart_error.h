#pragma once

#include <string>
#include <string_view>

#include "base/error/module_error.h"

namespace brevo::settings::general {

enum class AutostartErrorKind { ReadFailed, EnableFailed, DisableFailed };

// Start at login failed. The detail (fixed prefix + the facility's text) stays in the value;
// the command has logged the facility's text before making it.
class AutostartError final : public ModuleError<AutostartError, AutostartErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::DisableFailed>({
      {Kind::ReadFailed, "413001", "读取开机自启动状态失败"},
      {Kind::EnableFailed, "413002", "启用开机自启动失败"},
      {Kind::DisableFailed, "413003", "关闭开机自启动失败"},
  });

  static AutostartError read_failed(std::string_view cause);
  static AutostartError enable_failed(std::string_view cause);
  static AutostartError disable_failed(std::string_view cause);

 private:
  using ModuleError::ModuleError;
};

}  // namespace brevo::settings::general
