#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/core/busy_work.h"

namespace brevo::live_recording {

// A live recording keeps an unattended restart waiting from its start until its transcript is
// saved, paused or not: the audio exists nowhere else yet. One of these is registered per
// module; each session carries a hold on it.
class LiveRecordingBusy final : public BusyWork {
 public:
  // Marks a recording as running for as long as it lives; letting go tells the registry at
  // once, so a waiting restart does not sleep through the end.
  class Hold {
   public:
    Hold() = default;
    Hold(std::shared_ptr<LiveRecordingBusy> busy, std::shared_ptr<BusyRegistry> registry)
        : busy_(std::move(busy)), registry_(std::move(registry)) {
      ++busy_->holds_;
    }
    Hold(Hold&& other) noexcept = default;
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        busy_ = std::move(other.busy_);
        registry_ = std::move(other.registry_);
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

   private:
    void release() {
      auto busy = std::exchange(busy_, nullptr);
      auto registry = std::exchange(registry_, nullptr);
      if (!busy) return;
      --busy->holds_;
      if (registry) registry->notify_changed();
    }

    std::shared_ptr<LiveRecordingBusy> busy_;
    std::shared_ptr<BusyRegistry> registry_;
  };

  std::optional<std::string> busy_with() const override {
    if (holds_.load() == 0) return {};
    return "live_recording";
  }

 private:
  std::atomic<int> holds_{0};
};

}  // namespace brevo::live_recording
