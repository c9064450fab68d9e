#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::recording {

// Recording's error. So far the platform only ever answers "unsupported on this device".
class RecordingError final : public CodedError {
 public:
  enum class Kind { Unsupported };

  explicit RecordingError(Kind kind) : kind_(kind) {}

  // Every variant with its code and message, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  std::string_view code() const override;
  std::string message() const override;

 private:
  Kind kind_;
};

}  // namespace brevo::recording
