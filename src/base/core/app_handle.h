#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/core/app_paths.h"
#include "base/core/managed_states.h"
#include "base/core/runtime.h"

namespace brevo {

// What modules may ask of the running application: its states, folders and runtime, events to
// the front end, the main window, process control and the media asset scope. The window shell
// implements it; tests implement it with a fake.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual ManagedStates& states() = 0;
  virtual const AppPaths& paths() const = 0;
  virtual Runtime& runtime() = 0;

  // Sends an event to every page listening; fails for an invalid event name.
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Shows, unminimises and focuses the window "main" (no-op when headless).
  virtual void show_main_window() = 0;
  virtual std::expected<bool, std::string> main_window_visible() = 0;
  virtual std::expected<void, std::string> hide_main_window() = 0;

  // Asks the event loop to exit (the request can be held back) or to restart the program.
  virtual void request_exit(int code) = 0;
  virtual void request_restart() = 0;

  // Grants one file to the page's media route (GET /asset/...).
  virtual void allow_asset_file(const std::filesystem::path& file) = 0;

  // Whether the program runs with a window (false when headless).
  virtual bool has_window() const = 0;
};

}  // namespace brevo
