#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/http_server.h"
#include "mcp/mcp_error.h"
#include "mcp/mcp_state.h"

namespace brevo::mcp {

struct McpServerInfo {
  bool running = false;
  std::optional<std::string> url;  // "http://127.0.0.1:{port}/mcp" while running
};

struct McpManagerOptions {
  // The ports tried, in ascending order; the first that binds wins.
  std::uint16_t first_port = 36158;
  std::uint16_t last_port = 65535;
  HttpServerLimits limits;
};

// Owns the local MCP server for the life of the process: start binds 127.0.0.1 on the first free
// port of the range and serves there; stop ends it. One mutex serialises start, stop and the
// state query, so a query waits while a start scans ports or a stop lets requests finish.
// "Running" means a server that still serves: one whose listener broke reports stopped, and the
// next start replaces it.
class McpManager {
 public:
  static constexpr std::string_view kStateName = "McpManager";

  McpManager(std::shared_ptr<TaskGateway> tasks, std::shared_ptr<history::HistoryRepository> history,
             McpManagerOptions options = {});
  ~McpManager();
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  std::expected<void, McpError> start();
  void stop();
  McpServerInfo info();
  bool running();
  // The listening socket while running (for checks from outside: tests, diagnostics).
  std::optional<int> listener_fd();

 private:
  bool running_locked() const;
  void stop_locked();

  std::shared_ptr<TaskGateway> tasks_;
  std::shared_ptr<history::HistoryRepository> history_;
  McpManagerOptions options_;

  std::mutex mutex_;
  std::optional<std::uint16_t> port_;
  std::unique_ptr<McpHttpServer> server_;
};

}  // namespace brevo::mcp
