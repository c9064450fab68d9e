/*
 * Gives modules one object through which to reach the window, the event loop and the bridge.
 * Window and exit work is passed to the loop, while the bridge hooks are shared between threads
 * under a mutex. Construct it on the main thread, because the constructor records the current
 * thread as that one.
 */
#include "app/startup/app_instance.h"

namespace brevo {

AppInstance::AppInstance(AppPaths paths, EventLoop& loop, Runtime& runtime)
    : paths_(std::move(paths)), loop_(loop), runtime_(runtime), main_thread_(std::this_thread::get_id()) {}

std::expected<void, std::string> AppInstance::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // The lock is held while the hook runs, so a hook must not call back into emit(),
  // allow_asset_file() or set_bridge_hooks() on the same thread: the mutex is not recursive.
  std::lock_guard lock(hooks_mutex_);
  if (!hooks_.emit) return std::unexpected(std::string("event bridge is not running"));
  return hooks_.emit(event, payload);
}

void AppInstance::show_main_window() {
  loop_.post([this] {
    if (window_ != nullptr) window_->show();
  });
}

std::expected<bool, std::string> AppInstance::main_window_visible() {
  if (window_ == nullptr) return std::unexpected(std::string("no window"));
  return on_main_thread([this] { return window_->visible(); });
}

std::expected<void, std::string> AppInstance::hide_main_window() {
  if (window_ == nullptr) return std::unexpected(std::string("no window"));
  on_main_thread([this] { window_->hide(); });
  return {};
}

void AppInstance::request_exit(int code) {
  loop_.post([this, code] {
    // The handler runs on the loop, and returning false keeps the program running. With none set,
    // the exit goes ahead.
    bool proceed = exit_request_handler_ ? exit_request_handler_(code) : true;
    if (proceed) loop_.quit(code);
  });
}

void AppInstance::request_restart() {
  // Set before the quit is posted, so the flag is already true when the loop ends and main reads
  // it.
  restart_requested_ = true;
  // A restart is not held back by a running recording: the page asked for it explicitly.
  loop_.post([this] { loop_.quit(0); });
}

void AppInstance::allow_asset_file(const std::filesystem::path& file) {
  std::lock_guard lock(hooks_mutex_);
  if (hooks_.allow_asset) hooks_.allow_asset(file);
}

void AppInstance::set_bridge_hooks(BridgeHooks hooks) {
  std::lock_guard lock(hooks_mutex_);
  hooks_ = std::move(hooks);
}

void AppInstance::set_exit_request_handler(ExitRequestHandler handler) { exit_request_handler_ = std::move(handler); }

}  // namespace brevo
