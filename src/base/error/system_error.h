#pragma once

#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo {

// The application core's own error. Making one logs its cause at ERROR; the user only ever
// sees the fixed message.
class SystemError final : public CodedError {
 public:
  enum class Kind { File, Internal };

  // Any input/output failure.
  static SystemError file(std::string_view source);
  static SystemError file(const std::error_code& source);
  // Any other failure (a shell error, a failed background task, ...).
  static SystemError internal(std::string_view source);

  // Every variant with its code and message, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& source() const { return source_; }
  std::string_view code() const override;
  std::string message() const override;

 private:
  SystemError(Kind kind, std::string source) : kind_(kind), source_(std::move(source)) {}
  Kind kind_;
  std::string source_;
};

}  // namespace brevo
