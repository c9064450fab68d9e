#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brevo::model {

// A lock with one holder whose waiters are served in the order they asked.
class FairLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (serving_ != next_ticket_) return false;
    ++next_ticket_;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace brevo::model
