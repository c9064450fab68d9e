#pragma once

#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "app/startup/app_context.h"
#include "app/startup/app_instance.h"
#include "app/startup/run_events.h"

namespace brevo {

// What set-up leaves running besides the managed states.
struct SetupResult {
  std::jthread window_show_watchdog;
  ExitServices exit_services;
};

// Prepares everything commands and events need, in a fixed order, logging each stage. An error
// is what the caller turns into the "Failed to setup app: " stop; module constructors that
// cannot fail gracefully stop the process themselves.
std::expected<SetupResult, std::string> setup_app(const std::shared_ptr<AppInstance>& app, const AppContext& context);

// After three seconds, shows the window "main" if the page has not.
std::jthread start_window_show_watchdog(const std::shared_ptr<AppHandle>& app,
                                        std::chrono::milliseconds delay = std::chrono::seconds(3));

}  // namespace brevo
