#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/core/app_handle.h"
#include "updater/updater.h"

namespace brevo::updater {

// The updater's managed state: the updater, the releases a check handed to the page (by a
// numeric handle the page passes back), and the waiter of an unattended restart.
class UpdaterState {
 public:
  static constexpr std::string_view kStateName = "UpdaterState";

  explicit UpdaterState(Updater updater) : updater_(std::move(updater)) {}
  ~UpdaterState();
  UpdaterState(const UpdaterState&) = delete;
  UpdaterState& operator=(const UpdaterState&) = delete;

  const Updater& updater() const { return updater_; }

  std::uint64_t hold(Release release);
  std::optional<Release> held(std::uint64_t handle) const;
  void drop(std::uint64_t handle);

  // Restarts the program once no registered busy work (transcriptions, recordings, model
  // downloads) is running; until then it waits. A second request while one waits is ignored.
  void restart_when_idle(const std::shared_ptr<AppHandle>& app);

 private:
  Updater updater_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Release> releases_;
  std::uint64_t next_handle_ = 1;
  std::jthread restart_waiter_;
};

// Builds the state from the application's configuration and removes what a previous update
// left beside the program folder (this start proves the new program runs).
std::shared_ptr<UpdaterState> init_updater_module(const AppPaths& paths);

}  // namespace brevo::updater
