#include "base/memory/memory_return.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brevo::memory {

TrimSchedule::TrimSchedule(TrimPolicy policy, std::size_t resident, Clock::time_point now)
    : policy_(policy),
      reference_(resident),
      last_trim_(now - policy.min_interval),
      interval_(policy.min_interval),
      fruitless_(policy.fruitless_trims) {}  // nothing to give back before memory grows

bool TrimSchedule::due(std::size_t resident, Clock::time_point now) {
  reference_ = std::min(reference_, resident);
  if (!grown_ && resident >= reference_ + policy_.worthwhile_bytes) {
    grown_ = true;
    interval_ = policy_.min_interval;
  }
  if (!grown_ && fruitless_ >= policy_.fruitless_trims) return false;
  return now - last_trim_ >= interval_;
}

void TrimSchedule::trimmed(std::size_t before, std::size_t after, Clock::time_point now) {
  const bool gave_back = before >= after + policy_.worthwhile_bytes;
  if (grown_ || gave_back) {
    interval_ = policy_.min_interval;
    fruitless_ = 0;
  } else if (++fruitless_ > policy_.patient_trims) {
    interval_ *= 2;
  }
  grown_ = false;
  reference_ = after;
  last_trim_ = now;
}

std::size_t resident_bytes() {
  // "size resident shared text lib data dt", in pages.
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return 0;
  const char* end = text + got;
  const char* space = std::find(static_cast<const char*>(text), end, ' ');
  if (space == end) return 0;
  std::size_t pages = 0;
  if (std::from_chars(space + 1, end, pages).ec != std::errc()) return 0;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

MemoryReturner::MemoryReturner(TrimPolicy policy, std::chrono::milliseconds period)
    : thread_([policy, period](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "memory-return");
        TrimSchedule schedule(policy, resident_bytes(), TrimSchedule::Clock::now());
        // Nothing here allocates: a thread that did would cost the process an arena of its own.
        std::mutex mutex;
        std::condition_variable wake;
        std::stop_callback on_stop(stop, [&] {
          std::lock_guard held(mutex);
          wake.notify_all();
        });
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, period, [&] { return stop.stop_requested(); })) {
          lock.unlock();
          const std::size_t before = resident_bytes();
          if (schedule.due(before, TrimSchedule::Clock::now())) {
            ::malloc_trim(0);
            schedule.trimmed(before, resident_bytes(), TrimSchedule::Clock::now());
          }
          lock.lock();
        }
      }) {}

}  // namespace brevo::memory
