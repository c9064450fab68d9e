#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

namespace brevo::memory {

// When the allocator's free memory is handed back to the system.
//
// The C library keeps what a burst freed (request bodies of megabytes read at once, the texts
// parsed from them, a transcript's working buffers) in its arenas for reuse, and free space amid
// the arenas goes back only through an explicit trim. So the allocator is given fixed thresholds
// at start (blocks of kMappedBlockBytes and more are mapped on their own and unmapped when freed;
// an arena's free top beyond kTrimTopBytes is given back at once), and the code that ends a known
// large piece of work asks for a trim: a large body read or answered, a task done, a model
// unloaded. Nothing looks at memory while the program is idle.

// Blocks at least this large are mapped on their own, whatever was freed before: a 16 MiB body
// goes back to the system the moment it is freed. Smaller blocks, the many of a parsed text,
// stay in the arenas for quick reuse.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{4} << 20;
// An arena whose free top grows beyond this gives it back on the spot.
inline constexpr std::size_t kTrimTopBytes = std::size_t{16} << 20;
// Work that held less than this is not worth a trim.
inline constexpr std::size_t kLargeWorkBytes = std::size_t{1} << 20;

struct TrimPolicy {
  // Work that just ended may still be freeing its memory: the first trim waits this long.
  std::chrono::milliseconds first_delay{1'000};
  // A trim locks each arena while it walks it: at most one this often.
  std::chrono::milliseconds spacing{3'000};
  // Memory given back by a trim smaller than this counts for nothing.
  std::size_t worthwhile_bytes = std::size_t{16} << 20;
  // Trims in a row that gave nothing back, with no work ended meanwhile, before the trims stop
  // until work ends again.
  int fruitless_trims = 2;
};

// Resident memory of this process in bytes (0 when it cannot be read).
std::size_t resident_bytes();

// Tells the process's MemoryReturner that a large piece of work ended (`bytes` it held, roughly):
// at or beyond kLargeWorkBytes a trim follows shortly. Cheap, never blocks; does nothing when no
// returner runs.
void large_work_ended(std::size_t bytes);

// Sets the allocator's fixed thresholds and trims, on a thread of its own, after large work ends;
// the thread sleeps, without a clock, while none does. One per process; the thread ends with the
// object.
class MemoryReturner {
 public:
  explicit MemoryReturner(TrimPolicy policy = {});
  ~MemoryReturner();
  MemoryReturner(const MemoryReturner&) = delete;
  MemoryReturner& operator=(const MemoryReturner&) = delete;

  // Trims done so far.
  std::size_t trims() const;

  struct State;  // shared with large_work_ended

 private:
  State* state_;
  std::jthread thread_;
};

}  // namespace brevo::memory
