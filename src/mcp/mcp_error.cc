/*
 * Builds the start failure, writing the detail to the log before moving it into the error.
 */
#include "mcp/mcp_error.h"

#include "mcp/log_channels.h"

namespace brevo::mcp {

McpError McpError::start_failed(std::string detail) {
  log::warn(logs::kError, "[mcp][manager] start_failed error={}", detail);
  return McpError(Kind::StartFailed, std::move(detail));
}

}  // namespace brevo::mcp
