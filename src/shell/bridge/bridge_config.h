#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/core/command.h"
#include "shell/acl/grant_table.h"
#include "shell/assets/embedded_file.h"
#include "shell/assets/path_scope.h"
#include "shell/events/event_hub.h"
#include "shell/plugins/plugin_router.h"

namespace brevo::shell {

// The largest request body read. The largest real command arguments are a whole transcript's
// edited segments and a document export sent base64-encoded to the file facility: a few to a
// few tens of MiB. Bodies beyond it are answered 413 without being read.
inline constexpr std::uint64_t kMaxCommandBodyBytes = 64ull * 1024 * 1024;

// Everything the bridge serves. The hub and the asset scope are shared with the application
// handle (emit, allow_asset_file); the plug-in router with nothing else.
struct BridgeConfig {
  // The launch's secret (generate_session_token()): 32 to 256 URL-safe characters.
  std::string token;
  // Handed to every command call.
  std::shared_ptr<AppHandle> app;
  // The program's own commands (Dispatcher::invoke): false means no such command.
  std::function<bool(CommandCall)> invoke;
  // The shell's facility commands, behind `grants`.
  std::shared_ptr<const PluginRouter> plugins;
  GrantTable grants = GrantTable::desktop();
  std::shared_ptr<EventHub> events;
  std::shared_ptr<const AssetScope> assets;
  // The embedded front end (embedded_frontend_files() of brevo_shell_frontend).
  std::span<const EmbeddedFile> frontend;

  // Loopback only: nothing beyond this machine may reach the bridge.
  std::string bind_address = "127.0.0.1";
  unsigned short port = 0;  // 0: the system picks a free one
  std::size_t io_threads = 2;
  std::uint64_t max_body_bytes = kMaxCommandBodyBytes;
  // Connections open at once; beyond it a new one takes the place of a connection that has not
  // passed the checks, or is answered 503 and closed. The page needs a handful (browsers open at
  // most six per origin, plus the event stream).
  std::size_t max_connections = 128;
  // How long a connection that owes nothing may take to send its next request, header and
  // body together: closes idle connections and those that trickle bytes to hold a slot.
  std::chrono::milliseconds request_timeout{30'000};
  // How far one event stream may fall behind before it is dropped (the page reconnects).
  // The largest events (a whole transcript) are a few MiB.
  std::size_t event_backlog_bytes = 32 * 1024 * 1024;
  std::size_t event_backlog_frames = 4096;

  std::expected<void, std::string> validate() const;
};

}  // namespace brevo::shell
