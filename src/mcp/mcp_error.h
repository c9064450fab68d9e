#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"

namespace brevo::mcp {

// The one error of the MCP server: it could not be started. The detail goes to the log only.
class McpError final : public CodedError {
 public:
  enum class Kind { StartFailed };

  // The only way to make one: writes the start_failed warning with the detail first.
  static McpError start_failed(std::string detail);

  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  std::string_view code() const override;
  std::string message() const override;

 private:
  McpError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace brevo::mcp
