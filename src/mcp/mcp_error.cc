#include "mcp/mcp_error.h"

#include "mcp/log_channels.h"

namespace brevo::mcp {

namespace {

using enum McpError::Kind;

constexpr auto kCases = make_error_table<StartFailed>({
    {StartFailed, "414001", "MCP 启动失败"},
});

}  // namespace

McpError McpError::start_failed(std::string detail) {
  log::warn(logs::kError, "[mcp][manager] start_failed error={}", detail);
  return McpError(StartFailed, std::move(detail));
}

std::span<const ErrorCase<McpError::Kind>> McpError::cases() { return kCases.cases(); }

std::string_view McpError::code() const { return kCases[kind_].code; }

std::string McpError::message() const { return std::string(kCases[kind_].message); }

}  // namespace brevo::mcp
