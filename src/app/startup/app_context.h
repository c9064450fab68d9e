#pragma once

#include <string>

#include "app/startup/app_icon.h"
#include "app/window/main_window.h"
#include "base/core/app_paths.h"

namespace brevo {

// What the program is, fixed at build time: identity and the one window it creates.
struct AppContext {
  std::string product_name{kProductName};
  std::string version{kAppVersion};
  std::string identifier{kAppIdentifier};
  std::string package_name{kPackageName};
  WindowConfig main_window{
      .label = "main", .title = "Ordivane", .width = 1000, .height = 700, .visible = false, .decorations = false};
  WindowIcon icon = default_window_icon();
};

AppContext generate_app_context();

// Builds the context on a thread of its own with an 8 MiB stack while the caller waits.
// A failure to start the thread panics; a failure inside it ends the process with 101.
AppContext build_context_on_large_stack();

}  // namespace brevo
