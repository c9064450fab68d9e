/*
 * Runs one HTTP server on the loopback address and guards it with a single mutex. The public
 * methods take the lock and work through the _locked helpers, which expect it to be held already;
 * the mutex is not recursive, so a helper must not call back into a public method. server_ and
 * port_ are set and cleared together, and callers see them only while the server is still serving.
 */
#include "mcp/mcp_manager.h"

#include <fmt/format.h>

#include "base/http_serve/http_serve.h"
#include "base/log/log.h"
#include "mcp/log_channels.h"

namespace brevo::mcp {

namespace {

// A listening TCP socket on 127.0.0.1:port, or the system's error text.
std::expected<io::UniqueFd, std::string> listen_on(std::uint16_t port) {
  return http_serve::listen_tcp("127.0.0.1", port);
}

}  // namespace

McpManager::McpManager(std::shared_ptr<TaskGateway> tasks, std::shared_ptr<history::HistoryRepository> history,
                       McpManagerOptions options)
    : tasks_(std::move(tasks)), history_(std::move(history)), options_(options) {}

// Shuts the server down under the lock, before the members it works with are destroyed.
McpManager::~McpManager() {
  std::lock_guard lock(mutex_);
  if (server_) server_->shutdown();
}

bool McpManager::running_locked() const { return port_.has_value() && server_ && server_->serving(); }

std::expected<void, McpError> McpManager::start() {
  std::lock_guard lock(mutex_);
  if (running_locked()) return {};
  // A server that stopped serving by itself is cleared before a new one starts.
  if (server_) {
    server_->shutdown();
    server_.reset();
    port_.reset();
  }
  // The counter is wider than a port: with last_port 65535 a 16-bit one would wrap to 0 and never
  // leave the loop. If 36158 is taken and 36159 binds, the loop ends there.
  for (std::uint32_t port = options_.first_port; port <= options_.last_port; ++port) {
    auto listener = listen_on(static_cast<std::uint16_t>(port));
    if (!listener) {
      log::warn(logs::kManager, "[mcp][manager] bind 127.0.0.1:{} failed: {}", port, listener.error());
      continue;
    }
    server_ = std::make_unique<McpHttpServer>(std::move(*listener), McpState{tasks_, history_}, options_.limits);
    port_ = static_cast<std::uint16_t>(port);
    log::info(logs::kManager, "[mcp][manager] started on 127.0.0.1:{}", port);
    return {};
  }
  return std::unexpected(McpError::start_failed(fmt::format("No available port found from {}", options_.first_port)));
}

// Also used when nothing runs: it then only clears port_ and logs.
void McpManager::stop_locked() {
  if (server_) {
    server_->shutdown();
    server_.reset();
  }
  port_.reset();
  log::info(logs::kManager, "[mcp][manager] stopped");
}

void McpManager::stop() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

bool McpManager::running() {
  std::lock_guard lock(mutex_);
  return running_locked();
}

McpServerInfo McpManager::info() {
  std::lock_guard lock(mutex_);
  if (!running_locked()) return {};
  return {true, fmt::format("http://127.0.0.1:{}/mcp", *port_)};
}

std::optional<int> McpManager::listener_fd() {
  std::lock_guard lock(mutex_);
  if (!running_locked()) return std::nullopt;
  return server_->listener_fd();
}

}  // namespace brevo::mcp
