/*
 * Keeps the offered releases under numeric handles and runs the one thread that restarts the
 * program when its work is done. The mutex guards the map, the handle counter and the start of
 * that thread.
 */
#include "updater/updater_state.h"

#include "base/core/busy_work.h"
#include "updater/log_channels.h"
#include "updater/program_swap.h"

namespace brevo::updater {

UpdaterState::~UpdaterState() {
  if (restart_waiter_.joinable()) {
    restart_waiter_.request_stop();
    restart_waiter_.join();
  }
}

std::uint64_t UpdaterState::hold(Release release) {
  std::lock_guard lock(mutex_);
  // Numbers are not used again after drop(), so an old handle cannot reach a newer release.
  std::uint64_t handle = next_handle_++;
  releases_.emplace(handle, std::move(release));
  return handle;
}

std::optional<Release> UpdaterState::held(std::uint64_t handle) const {
  std::lock_guard lock(mutex_);
  auto found = releases_.find(handle);
  if (found == releases_.end()) return std::nullopt;
  return found->second;
}

void UpdaterState::drop(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  releases_.erase(handle);
}

void UpdaterState::restart_when_idle(const std::shared_ptr<AppHandle>& app) {
  std::lock_guard lock(mutex_);
  // A thread stays joinable after its function has returned, so this state starts at most one
  // waiter in its life.
  if (restart_waiter_.joinable()) return;
  auto registry = busy_registry(app->states());
  // The waiter does not keep the application alive; if it is gone when the work ends, no restart
  // is requested.
  std::weak_ptr<AppHandle> weak = app;
  restart_waiter_ = std::jthread([registry, weak](std::stop_token stop) {
    if (auto busy = registry->busy(); !busy.empty()) {
      log::info(logs::kUpdater, "[updater][restart] waiting busy={}", fmt::join(busy, ","));
    }
    if (!registry->wait_until_idle(stop)) return;
    log::info(logs::kUpdater, "[updater][restart] restarting");
    if (auto app_now = weak.lock()) app_now->request_restart();
  });
}

std::shared_ptr<UpdaterState> init_updater_module(const AppPaths& paths) {
  auto config = UpdaterConfig::shipped(paths);
  remove_previous(config.program_dir);
  return std::make_shared<UpdaterState>(Updater(std::move(config)));
}

}  // namespace brevo::updater
