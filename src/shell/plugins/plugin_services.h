#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/acl/url_scope.h"
#include "shell/assets/path_scope.h"
#include "shell/events/event_hub.h"
#include "shell/plugins/desktop_services.h"
#include "shell/plugins/os_locale.h"
#include "shell/plugins/window_controller.h"

namespace brevo::shell {

// What the facility commands act on. The desktop build passes its GTK window, dialogs and
// clipboard; a headless run passes the headless ones. Every pointer must be set.
struct PluginServices {
  std::shared_ptr<WindowController> window;
  std::shared_ptr<DialogProvider> dialogs;
  std::shared_ptr<ClipboardProvider> clipboard;
  std::shared_ptr<UrlOpener> opener;
  std::shared_ptr<EventHub> events;
  std::shared_ptr<AssetScope> asset_scope;      // media the page may play (dialogs add to it)
  std::shared_ptr<FileAccessScope> file_scope;  // paths fs|exists and fs|write_file may touch
  UrlScope url_scope = UrlScope::desktop();
  std::function<std::optional<std::string>()> locale = system_locale;

  // Empty when complete; otherwise names the missing service.
  std::optional<std::string> missing() const;

  // Headless window, dialogs and clipboard, the GIO opener, fresh scopes and hub.
  static PluginServices headless(std::shared_ptr<EventHub> events = nullptr);
};

}  // namespace brevo::shell
