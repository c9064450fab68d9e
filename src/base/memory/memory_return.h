#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

namespace brevo::memory {

// When the allocator's free memory is handed back to the system.
//
// The C library keeps what a burst freed (request bodies of megabytes read at once, the texts
// parsed from them) in its arenas for reuse: once a large block was freed, blocks of its size are
// no longer mapped on their own, and free space amid the arenas goes back only through an
// explicit trim. A process that served one burst would hold its peak for as long as it runs.
//
// The allocator cannot say cheaply how much it holds free (asking walks every free block under
// the arenas' locks), so the schedule looks only at resident memory: growth makes a trim due at
// once; then trims follow while they give memory back, and a few more, ever further apart, while
// they do not (memory still in use may be freed later without resident memory moving).
struct TrimPolicy {
  // Growth, or memory given back by a trim, smaller than this counts for nothing.
  std::size_t worthwhile_bytes = std::size_t{32} << 20;
  // A trim locks each arena while it walks it: at most one this often.
  std::chrono::milliseconds min_interval{5'000};
  // Trims in a row that gave nothing back, on memory that did not grow, before trying stops
  // until memory grows again. The first `patient_trims` of them come at the shortest interval
  // (the work that took the memory may still be finishing), each later one twice as late.
  int fruitless_trims = 8;
  int patient_trims = 3;
};

// The decision alone, on looks at resident memory a caller takes.
class TrimSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  TrimSchedule(TrimPolicy policy, std::size_t resident, Clock::time_point now);

  // One look at resident memory: true when a trim is due now.
  bool due(std::size_t resident, Clock::time_point now);
  // A trim ran at `now`; resident memory just before and after it.
  void trimmed(std::size_t before, std::size_t after, Clock::time_point now);

 private:
  TrimPolicy policy_;
  std::size_t reference_;  // after the last trim (or at start), lowered by any lower look
  Clock::time_point last_trim_;
  Clock::duration interval_;
  bool grown_ = false;
  int fruitless_;
};

// Resident memory of this process in bytes (0 when it cannot be read).
std::size_t resident_bytes();

// Looks at resident memory every `period` on a thread of its own and has the allocator give its
// free memory back when the schedule says so. One per process; the thread ends with the object.
class MemoryReturner {
 public:
  explicit MemoryReturner(TrimPolicy policy = {}, std::chrono::milliseconds period = std::chrono::seconds(1));
  MemoryReturner(const MemoryReturner&) = delete;
  MemoryReturner& operator=(const MemoryReturner&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace brevo::memory
