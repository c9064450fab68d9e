// Facility commands of the window shell, as the page calls them: POST /ipc/<percent-encoded
// key> with a JSON object of camelCase arguments ([] marks an optional one). Failures are bare
// JSON strings (HTTP 400). A granted command not listed here answers "Command {key} not found";
// one that is not granted answers "Command {key} not allowed by ACL".
//
//   plugin:app|version | name | identifier | shell_version    {}  -> string
//   plugin:app|bundle_type                                    {}  -> null
//   plugin:app|supports_multiple_windows                      {}  -> false
//   plugin:event|listen     {event, [target], [handler]}          -> listener id (number)
//   plugin:event|unlisten   {event, eventId}                      -> null
//   plugin:event|emit       {event, [payload]}                    -> null  (emit_to: also [target])
//       Events arrive over GET /ipc/events (server-sent events), each a `data:` line holding
//       {"event","id","payload"}; the page filters them by name.
//   plugin:log|log          {level: 1 trace|2 debug|3 info|4 warn|5 error, message,
//                            [location], [file], [line], [keyValues]}   -> null
//   plugin:process|exit     {[code]}  -> null        plugin:process|restart  {} -> null
//   plugin:window|<action>  {[label: "main"]}  -> null: show, hide, close, minimize,
//                            toggle_maximize, set_focus, start_dragging, internal_toggle_maximize
//   plugin:window|set_theme             {[label], value: "light" | "dark" | null}  -> null
//   plugin:window|set_background_color  {[label], value: "#rrggbb" | "#rrggbbaa" | [r,g,b,a] | null}
//   plugin:window|<query>   {[label]}: is_visible, is_maximized, is_minimized, is_focused,
//                            is_fullscreen, is_decorated, is_resizable, is_maximizable,
//                            is_minimizable, is_closable, is_enabled, is_always_on_top -> bool;
//                            title -> string; scale_factor -> number; theme -> "light"|"dark";
//                            inner_size, outer_size -> {width, height}; inner_position,
//                            outer_position, cursor_position -> {x, y}; get_all_windows -> ["main"];
//                            current_monitor, primary_monitor, monitor_from_point -> null;
//                            available_monitors -> []
//   plugin:dialog|open      {[title], [defaultPath], [filters: [{name, extensions: ["txt"]}]],
//                            [multiple], [directory], [recursive]}
//                            -> null (cancelled) | path | [path] (when multiple)
//   plugin:dialog|save      {[title], [defaultPath], [filters]}   -> null | path
//       Picked and saved paths join the media scope and the file-access scope.
//   plugin:dialog|message   {message, [title], [kind: "info"|"warning"|"error"], [okLabel = "Ok"],
//                            [cancelLabel]}  -> the pressed button's label (one button without
//                            cancelLabel)
//   plugin:clipboard-manager|write_text  {text}                   -> null
//   plugin:opener|open_url  {url, [with]}  -> null; only mailto:, tel:, http://, https://
//                            ("Not allowed to open url {url}")
//   plugin:opener|reveal_item_in_dir  {path}                      -> null
//   plugin:os|locale        {}  -> BCP-47 tag ("zh-CN") | null
//   plugin:fs|exists        {path}  -> bool
//   plugin:fs|write_file    {path, data, [encoding: "utf8" | "base64"], [createNew], [append]}
//                            -> null; both only inside the file-access scope
//                            ("forbidden path: {path}")
//   plugin:path|join | resolve  {paths: [string]}  -> string
//   plugin:path|normalize | dirname | extname | is_absolute  {path};  basename {path, [ext]}
//   plugin:updater|check | download_and_install, plugin:resources|close  see updater/updater_rows.h
#include "shell/plugins/plugin_router.h"

#include <exception>

#include "base/core/app_handle.h"
#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/gio_url_opener.h"
#include "shell/plugins/headless_services.h"
#include "shell/plugins/headless_window_controller.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

void PluginRegistry::add(const std::string& facility, const std::string& command, Sync handler) {
  handlers_["plugin:" + facility + "|" + command] = [handler = std::move(handler)](CommandCall call) {
    call.reply.answer(handler(call));
  };
}

void PluginRegistry::add_async(const std::string& facility, const std::string& command, Async handler) {
  handlers_["plugin:" + facility + "|" + command] = std::move(handler);
}

const PluginRegistry::Async* PluginRegistry::find(const std::string& key) const {
  auto found = handlers_.find(key);
  return found == handlers_.end() ? nullptr : &found->second;
}

std::optional<std::string> PluginServices::missing() const {
  if (!window) return "window";
  if (!dialogs) return "dialogs";
  if (!clipboard) return "clipboard";
  if (!opener) return "opener";
  if (!events) return "events";
  if (!asset_scope) return "asset_scope";
  if (!file_scope) return "file_scope";
  if (!locale) return "locale";
  return std::nullopt;
}

PluginServices PluginServices::headless(std::shared_ptr<EventHub> events) {
  PluginServices services;
  services.window = std::make_shared<HeadlessWindowController>();
  services.dialogs = std::make_shared<HeadlessDialogProvider>();
  services.clipboard = std::make_shared<HeadlessClipboard>();
  services.opener = std::make_shared<GioUrlOpener>();
  services.events = events ? std::move(events) : std::make_shared<EventHub>();
  services.asset_scope = std::make_shared<AssetScope>();
  services.file_scope = std::make_shared<FileAccessScope>();
  return services;
}

PluginRouter::PluginRouter(PluginServices services) : services_(std::move(services)) {
  register_app_facility(registry_);
  register_event_facility(registry_, services_);
  register_log_facility(registry_);
  register_process_facility(registry_);
  register_window_facility(registry_, services_);
  register_dialog_facility(registry_, services_);
  register_clipboard_facility(registry_, services_);
  register_opener_facility(registry_, services_);
  register_os_facility(registry_, services_);
  register_fs_facility(registry_, services_);
  register_path_facility(registry_);
  register_updater_facility(registry_);
}

bool PluginRouter::route(CommandCall call) const {
  const auto* handler = registry_.find(call.name);
  if (handler == nullptr) return false;
  // Facility work may wait on the window's main loop or the disk: never on the bridge's thread.
  auto app = call.app;
  app->runtime().spawn([handler = *handler, call = std::move(call)]() mutable {
    auto bar = call.name.find('|');
    call.name = call.name.substr(bar + 1);
    auto reply = call.reply;
    try {
      handler(std::move(call));
    } catch (const std::exception& e) {
      reply.reject(nlohmann::ordered_json(std::string(e.what())));
    }
  });
  return true;
}

}  // namespace brevo::shell
