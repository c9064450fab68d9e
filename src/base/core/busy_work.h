#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/core/managed_states.h"

namespace brevo {

// Work that a restart must not cut short (a transcription, a recording, a model download).
// Each module that runs such work registers one of these; the updater asks them all before it
// restarts the program on its own.
class BusyWork {
 public:
  virtual ~BusyWork() = default;
  // A short name of what is running ("model_download"), or nothing when idle.
  virtual std::optional<std::string> busy_with() const = 0;
};

// The registered busy queries of the process, kept in the managed states.
class BusyRegistry {
 public:
  static constexpr std::string_view kStateName = "BusyRegistry";

  void add(std::shared_ptr<const BusyWork> work) {
    {
      std::lock_guard lock(mutex_);
      works_.push_back(std::move(work));
    }
    changed_.notify_all();
  }

  // The names of everything running now; empty when the program may restart.
  std::vector<std::string> busy() const {
    std::vector<std::shared_ptr<const BusyWork>> works;
    {
      std::lock_guard lock(mutex_);
      works = works_;
    }
    std::vector<std::string> names;
    for (const auto& work : works) {
      if (auto name = work->busy_with()) names.push_back(std::move(*name));
    }
    return names;
  }

  // Modules call this when their work ends, so a waiter looks again at once.
  void notify_changed() {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

  // Blocks until nothing is busy (true) or `stop` is requested (false). Work that never calls
  // notify_changed() is looked at again every `recheck`.
  bool wait_until_idle(std::stop_token stop, std::chrono::milliseconds recheck = std::chrono::seconds(2)) {
    while (!stop.stop_requested()) {
      // The generation is read before the works are asked: an end reported in between moves
      // it on, and the wait below then returns at once instead of sleeping a whole recheck.
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(mutex_);
        seen = generation_;
      }
      if (busy().empty()) return true;
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, stop, recheck, [&] { return generation_ != seen; });
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::shared_ptr<const BusyWork>> works_;
  std::uint64_t generation_ = 0;
};

// The process's registry, managed on first use (the first one managed wins).
inline std::shared_ptr<BusyRegistry> busy_registry(ManagedStates& states) {
  states.manage(std::make_shared<BusyRegistry>());
  return states.get<BusyRegistry>();
}

}  // namespace brevo
