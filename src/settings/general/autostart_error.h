#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::settings::general {

// Start at login failed. The detail (fixed prefix + the facility's text) stays in the value;
// the command has logged the facility's text before making it.
class AutostartError final : public CodedError {
 public:
  enum class Kind { ReadFailed, EnableFailed, DisableFailed };

  static AutostartError read_failed(std::string_view cause);
  static AutostartError enable_failed(std::string_view cause);
  static AutostartError disable_failed(std::string_view cause);

  // Every variant with its code and message, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string_view code() const override;
  std::string message() const override;

 private:
  AutostartError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace brevo::settings::general
