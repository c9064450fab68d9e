#pragma once

#include <string>

#include "base/error/module_error.h"

namespace brevo::mcp {

enum class McpErrorKind { StartFailed };

// The one error of the MCP server: it could not be started. The detail goes to the log only.
class McpError final : public ModuleError<McpError, McpErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::StartFailed>({
      {Kind::StartFailed, "414001", "MCP 启动失败"},
  });

  // The only way to make one: writes the start_failed warning with the detail first.
  static McpError start_failed(std::string detail);

 private:
  using ModuleError::ModuleError;
};

}  // namespace brevo::mcp
