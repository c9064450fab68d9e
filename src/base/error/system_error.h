#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error/module_error.h"

namespace brevo {

enum class SystemErrorKind { File, Internal };

// The application core's own error. Making one logs its cause at ERROR; the user only ever
// sees the fixed message.
class SystemError final : public ModuleError<SystemError, SystemErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::Internal>({
      {Kind::File, "400001", "文件读写失败"},
      {Kind::Internal, "400900", "系统内部错误"},
  });

  // Any input/output failure.
  static SystemError file(std::string_view source);
  static SystemError file(const std::error_code& source);
  // Any other failure (a shell error, a failed background task, ...).
  static SystemError internal(std::string_view source);

  const std::string& source() const { return detail(); }

 private:
  using ModuleError::ModuleError;
};

}  // namespace brevo
