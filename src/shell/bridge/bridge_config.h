#pragma once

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

  std::string bind_address = "127.0.0.1";
  unsigned short port = 0;  // 0: the system picks a free one
  std::size_t io_threads = 2;
  std::uint64_t max_body_bytes = 256ull * 1024 * 1024;

  std::expected<void, std::string> validate() const;
};

}  // namespace brevo::shell
