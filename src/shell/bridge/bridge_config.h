#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/core/command.h"
#include "shell/acl/grant_table.h"
#include "shell/assets/embedded_file.h"
#include "shell/assets/path_scope.h"
#include "shell/events/event_hub.h"
#include "shell/plugins/plugin_router.h"

namespace brevo::shell {

// The largest request body read; bodies beyond it are answered 413 without being read. The
// page's largest real command bodies come from a 3,000-segment transcript: a replace-all over
// every segment (update_transcription_segment_texts, 0.6 to 0.8 MB with sentence-long segment
// texts, 2.6 MB when every segment is a minute of unbroken speech) and its SRT export written
// through plugin:fs|write_file in base64 (up to 3.4 MB); frontend/bench/command_body_sizes.ts
// builds them with the page's own code. 16 MiB leaves more than four times the longest of them.
// No command takes an octet-stream body (those reach a command as bytes it refuses), so they
// share the one cap.
inline constexpr std::uint64_t kMaxCommandBodyBytes = 16ull * 1024 * 1024;

// Everything the bridge serves. The hub and the asset scope are shared with the application
// handle (emit, allow_asset_file); the plug-in router with nothing else.
struct BridgeConfig {
  // The launch's secret (generate_session_token()): 32 to 256 URL-safe characters.
  std::string token;
  // Handed to every command call.
  std::shared_ptr<AppHandle> app;
  // The program's own commands (Dispatcher::invoke): false means no such command.
  std::function<bool(CommandCall)> invoke;
  // Whether the command of that name only reads (Dispatcher::reads_only): work queued for it is
  // dropped once its caller has gone. Unset: every command may change something.
  std::function<bool(std::string_view)> reads_only;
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
