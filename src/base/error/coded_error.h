#pragma once

#include <string>
#include <string_view>

namespace brevo {

// What every module error offers: a fixed user message per variant and its six-digit code.
// Details carried by a variant go to the log, never into message().
class CodedError {
 public:
  virtual ~CodedError() = default;
  virtual std::string_view code() const = 0;
  virtual std::string message() const = 0;
};

}  // namespace brevo
