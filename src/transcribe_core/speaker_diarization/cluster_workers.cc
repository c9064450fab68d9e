/*
 * Sizes and runs the thread group that clustering splits its work over. run() publishes a job
 * under the mutex and raises generation_ to wake the helpers; caller and helpers then draw part
 * numbers from next_ until none is left. The job and its counters are shared by the whole group,
 * so only one run() may be active at a time.
 */
#include "transcribe_core/speaker_diarization/cluster_workers.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/core/allowed_processors.h"
#include "transcribe_core/engines/onnx_support/asr_session.h"

namespace brevo::transcribe {

std::size_t clustering_thread_count() {
  return std::min(allowed_processor_count(), static_cast<std::size_t>(asr_thread_count()));
}

// parts must not be zero. The first total % parts ranges get one extra item: 10 items in 4 parts
// give sizes 3, 3, 2, 2, and part 2 is 6 to 8.
PartRange part_range(std::size_t total, std::size_t parts, std::size_t part) {
  const std::size_t base = total / parts;
  const std::size_t extra = total % parts;
  const std::size_t begin = part * base + std::min(part, extra);
  return {begin, begin + base + (part < extra ? 1 : 0)};
}

ClusterWorkers::ClusterWorkers(std::size_t threads, SmallWork small) : small_(small) {
  const std::size_t helpers = std::max<std::size_t>(threads, 1) - 1;
  helpers_.reserve(helpers);
  try {
    for (std::size_t h = 0; h < helpers; ++h)
      helpers_.emplace_back([this](std::stop_token stop) { helper_loop(stop); });
  } catch (const std::system_error&) {
    // Fewer helpers than asked for (the system refused a thread): the parts are the same.
  }
}

ClusterWorkers::~ClusterWorkers() {
  // All helpers are told to stop before any is joined, so they wind down together.
  for (auto& h : helpers_) h.request_stop();
  wake_.notify_all();
  helpers_.clear();  // joins
}

void ClusterWorkers::take_parts() {
  std::unique_lock lock(mutex_);
  while (next_ < count_) {
    const std::size_t part = next_++;
    const auto* job = job_;
    lock.unlock();
    try {
      (*job)(part);
    } catch (...) {
      lock.lock();
      // A failed part still counts as finished below and the others still run; otherwise run()
      // would wait forever.
      if (!failure_) failure_ = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    if (--unfinished_ == 0) done_.notify_all();
  }
}

void ClusterWorkers::helper_loop(std::stop_token stop) {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Comparing generations means a helper that was busy or late still notices a new job; if its
      // parts are gone, it takes none.
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
    }
    take_parts();
  }
}

void ClusterWorkers::run_spread_if(bool spread, std::size_t count, const std::function<void(std::size_t)>& job) {
  if (spread) {
    run(count, job);
  } else {
    for (std::size_t part = 0; part < count; ++part) job(part);
  }
}

void ClusterWorkers::run(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  if (helpers_.empty() || count == 1) {
    for (std::size_t part = 0; part < count; ++part) job(part);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  take_parts();
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    // Every part was taken (the caller took parts until none was left) and runs to its end.
    done_.wait(lock, [&] { return unfinished_ == 0; });
    job_ = nullptr;
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace brevo::transcribe
