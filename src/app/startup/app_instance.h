#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/startup/event_loop.h"
#include "app/window/main_window.h"
#include "base/core/app_handle.h"

namespace brevo {

// The running application as modules see it. Window work is posted to the main thread; events
// and the asset scope go to the bridge through the hooks set once it runs.
class AppInstance final : public AppHandle {
 public:
  struct BridgeHooks {
    std::function<std::expected<void, std::string>(std::string_view, const nlohmann::ordered_json&)> emit;
    std::function<void(const std::filesystem::path&)> allow_asset;
  };
  // What happens when the event loop is asked to end: may hold the exit back (returns false).
  using ExitRequestHandler = std::function<bool(int code)>;

  AppInstance(AppPaths paths, EventLoop& loop, Runtime& runtime);

  ManagedStates& states() override { return states_; }
  const AppPaths& paths() const override { return paths_; }
  Runtime& runtime() override { return runtime_; }
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void show_main_window() override;
  std::expected<bool, std::string> main_window_visible() override;
  std::expected<void, std::string> hide_main_window() override;
  void request_exit(int code) override;
  void request_restart() override;
  void allow_asset_file(const std::filesystem::path& file) override;
  bool has_window() const override { return window_ != nullptr; }

  void set_bridge_hooks(BridgeHooks hooks);
  void set_window(MainWindow* window) { window_ = window; }
  MainWindow* window() const { return window_; }
  void set_exit_request_handler(ExitRequestHandler handler);
  EventLoop& loop() { return loop_; }
  bool restart_requested() const { return restart_requested_; }

  // Runs `work` on the main thread and waits for it (directly when already there).
  template <class F>
  auto on_main_thread(F work) -> decltype(work()) {
    if (std::this_thread::get_id() == main_thread_) return work();
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    loop_.post([task] { (*task)(); });
    return result.get();
  }

 private:
  AppPaths paths_;
  EventLoop& loop_;
  Runtime& runtime_;
  ManagedStates states_;
  std::thread::id main_thread_;
  MainWindow* window_ = nullptr;
  std::mutex hooks_mutex_;
  BridgeHooks hooks_;
  ExitRequestHandler exit_request_handler_;
  std::atomic<bool> restart_requested_{false};
};

}  // namespace brevo
