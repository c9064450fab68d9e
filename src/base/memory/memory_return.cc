#include "base/memory/memory_return.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brevo::memory {

struct MemoryReturner::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool work_ended = false;
  std::atomic<std::size_t> trims{0};
};

namespace {

// One per process, and alive as long as it: large_work_ended may be called from any thread at
// any time, also while a returner ends.
MemoryReturner::State& shared_state() {
  static MemoryReturner::State state;
  return state;
}
std::atomic<bool> returning{false};

}  // namespace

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

void large_work_ended(std::size_t bytes) {
  if (bytes < kLargeWorkBytes) return;
  if (!returning.load()) return;
  MemoryReturner::State* state = &shared_state();
  {
    std::lock_guard held(state->mutex);
    state->work_ended = true;
  }
  state->wake.notify_one();
}

MemoryReturner::MemoryReturner(TrimPolicy policy) : state_(&shared_state()) {
  // Fixed, so the library does not raise them after a large block is freed (which would keep
  // the next burst's bodies in the arenas).
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimTopBytes));
  {
    std::lock_guard held(state_->mutex);
    state_->work_ended = false;
  }
  returning.store(true);
  thread_ = std::jthread([state = state_, policy](std::stop_token stop) {
    pthread_setname_np(pthread_self(), "memory-return");
    // Nothing here allocates: a thread that did would cost the process an arena of its own.
    std::stop_callback on_stop(stop, [state] {
      std::lock_guard held(state->mutex);
      state->wake.notify_all();
    });
    std::unique_lock lock(state->mutex);
    while (!stop.stop_requested()) {
      state->wake.wait(lock, [&] { return state->work_ended || stop.stop_requested(); });
      auto pause = policy.first_delay;
      for (int fruitless = 0; fruitless < policy.fruitless_trims && !stop.stop_requested();) {
        state->work_ended = false;
        // Bounded by the pause; ended early only by the stop.
        if (state->wake.wait_for(lock, pause, [&] { return stop.stop_requested(); })) break;
        pause = policy.spacing;
        lock.unlock();
        const std::size_t before = resident_bytes();
        ::malloc_trim(0);
        const std::size_t after = resident_bytes();
        lock.lock();
        ++state->trims;
        const bool gave_back = before >= after + policy.worthwhile_bytes;
        fruitless = gave_back || state->work_ended ? 0 : fruitless + 1;
      }
    }
  });
}

MemoryReturner::~MemoryReturner() {
  returning.store(false);
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

std::size_t MemoryReturner::trims() const { return state_->trims.load(); }

}  // namespace brevo::memory
