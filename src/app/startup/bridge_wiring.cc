/*
 * Connects the page's bridge server to the application: commands go to the dispatcher, shell calls
 * to the plugin router. One event hub and one asset scope are shared by the server's configuration
 * and the hooks set on the AppInstance, so events and files the application passes to its hooks
 * land in the objects the server was given. The token is made first and the server started last; a
 * failure of either is returned as text.
 */
#include "app/startup/bridge_wiring.h"

#include "app/window/gtk_shell_services.h"
#include "shell/assets/embedded_file.h"
#include "shell/bridge/bridge_server.h"
#include "shell/bridge/session_token.h"
#include "shell/plugins/plugin_router.h"

namespace brevo {

namespace {

class ShellBridge final : public RunningBridge {
 public:
  ShellBridge(std::unique_ptr<shell::BridgeServer> server, std::string token)
      : server_(std::move(server)), token_(std::move(token)) {}
  unsigned short port() const override { return server_->port(); }
  const std::string& token() const override { return token_; }

 private:
  std::unique_ptr<shell::BridgeServer> server_;
  std::string token_;
};

}  // namespace

std::expected<std::unique_ptr<RunningBridge>, std::string> start_bridge(const std::shared_ptr<AppInstance>& app,
                                                                        std::shared_ptr<const Dispatcher> dispatcher,
                                                                        bool desktop) {
  auto events = std::make_shared<shell::EventHub>();
  // The headless set is the base and desktop mode replaces just window, dialogs and clipboard, so
  // the asset scope used below comes from the same place in both modes.
  shell::PluginServices services = shell::PluginServices::headless(events);
  if (desktop) {
    services.window = std::make_shared<GtkWindowController>(app);
    services.dialogs = std::make_shared<GtkDialogProvider>(app);
    services.clipboard = std::make_shared<GtkClipboardProvider>(app);
  }
  auto token = shell::generate_session_token();
  if (!token) return std::unexpected("cannot make the session token: " + token.error());

  shell::BridgeConfig config;
  config.token = *token;
  config.app = app;
  // The captured shared pointer keeps the dispatcher alive for as long as the server holds these
  // callbacks.
  config.invoke = [dispatcher](CommandCall call) { return dispatcher->invoke(std::move(call)); };
  config.reads_only = [dispatcher](std::string_view name) { return dispatcher->reads_only(name); };
  config.plugins = std::make_shared<const shell::PluginRouter>(services);
  config.events = events;
  config.assets = services.asset_scope;
  config.frontend = shell::embedded_frontend_files();

  // Set before the server starts, so the hooks are in place by the first request; they own the hub
  // and the scope, not the server.
  app->set_bridge_hooks(AppInstance::BridgeHooks{
      .emit = [events](std::string_view event,
                       const nlohmann::ordered_json& payload) { return events->emit(event, payload); },
      .allow_asset = [scope = services.asset_scope](const std::filesystem::path& file) { scope->allow_file(file); },
  });

  auto server = shell::BridgeServer::start(std::move(config));
  if (!server) return std::unexpected(server.error());
  return std::make_unique<ShellBridge>(std::move(*server), *token);
}

}  // namespace brevo
