#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::settings {

// The settings store's error. The detail (a fixed prefix and the underlying failure's text)
// goes to the log once, when the error is made; the front end only sees code and message.
class SettingsError final : public CodedError {
 public:
  enum class Kind { ReadFailed, WriteFailed, OperationFailed };

  static SettingsError read_failed(std::string detail);
  static SettingsError write_failed(std::string detail);
  static SettingsError operation_failed(std::string detail);

  // Every variant with its code and message, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string_view code() const override;
  std::string message() const override;

 private:
  SettingsError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace brevo::settings
