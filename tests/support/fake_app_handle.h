#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/core/app_handle.h"

namespace brevo::testing_support {

// An application handle without a shell: records events, window requests and granted assets.
class FakeAppHandle : public AppHandle {
 public:
  FakeAppHandle() : runtime_(2, 2) {}
  explicit FakeAppHandle(AppPaths paths) : paths_(std::move(paths)), runtime_(2, 2) {}

  ManagedStates& states() override { return states_; }
  const AppPaths& paths() const override { return paths_; }
  Runtime& runtime() override { return runtime_; }

  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), payload);
    return {};
  }
  void show_main_window() override {
    std::lock_guard lock(mutex_);
    ++show_calls;
    visible = true;
  }
  std::expected<bool, std::string> main_window_visible() override { return visible; }
  std::expected<void, std::string> hide_main_window() override {
    visible = false;
    return {};
  }
  void request_exit(int code) override { exit_codes.push_back(code); }
  void request_restart() override { ++restarts; }
  void allow_asset_file(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex_);
    assets.insert(file);
  }
  bool has_window() const override { return window; }

  // Waits until every queued task has run and the pool's threads have ended; tasks queued later
  // never run. Call before letting go of the fake (FakeApp does).
  void join_pool() { runtime_.drain(); }

  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::set<std::filesystem::path> assets;
  std::vector<int> exit_codes;
  int show_calls = 0;
  int restarts = 0;
  bool visible = false;
  bool window = false;  // whether the fake has a main window

 private:
  ManagedStates states_;
  AppPaths paths_;
  Runtime runtime_;
};

// What a test holds instead of a bare pointer to the fake. A queued command holds the application
// too, and the fake owns the pool the command runs on: if that command dropped the last reference,
// one of the pool's own threads would destroy the pool. So the pool is joined first, and the test's
// reference is the last one.
template <class Handle = FakeAppHandle>
class BasicFakeApp {
 public:
  template <class... Args>
  explicit BasicFakeApp(Args&&... args) : handle_(std::make_shared<Handle>(std::forward<Args>(args)...)) {}
  ~BasicFakeApp() { handle_->join_pool(); }
  BasicFakeApp(const BasicFakeApp&) = delete;
  BasicFakeApp& operator=(const BasicFakeApp&) = delete;

  Handle* operator->() const { return handle_.get(); }
  Handle& operator*() const { return *handle_; }
  const std::shared_ptr<Handle>& handle() const { return handle_; }
  // Passed wherever an application is expected (command calls, the bridge, the tray).
  operator std::shared_ptr<AppHandle>() const { return handle_; }  // NOLINT(google-explicit-constructor)

 private:
  std::shared_ptr<Handle> handle_;
};

using FakeApp = BasicFakeApp<>;

}  // namespace brevo::testing_support
