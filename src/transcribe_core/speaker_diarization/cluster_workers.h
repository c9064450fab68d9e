#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevo::transcribe {

// Threads the clustering may use: the processors this thread may run on, at most as many as a
// recogniser session's intra-op threads (recognition runs after diarisation within a task, so
// the two never compete; the cap keeps one clustering from taking a whole large machine).
std::size_t clustering_thread_count();

// A fixed group of helper threads for one clustering call. run(count, job) calls job(part) once
// for every part 0 … count − 1, on the caller and the helpers, and returns when all are done.
// Which thread takes a part is not fixed, so every job must write only what belongs to its part:
// results then do not depend on the number of threads. With one thread, parts run in order on
// the caller and no helper is started. The first exception of a job is thrown again by run().
class ClusterWorkers {
 public:
  // Whether steps split work that is cheaper to do on the caller (tests use Split, to have the
  // split paths run on small inputs).
  enum class SmallWork { Inline, Split };
  explicit ClusterWorkers(std::size_t threads, SmallWork small = SmallWork::Inline);
  ~ClusterWorkers();
  ClusterWorkers(const ClusterWorkers&) = delete;
  ClusterWorkers& operator=(const ClusterWorkers&) = delete;

  std::size_t threads() const { return helpers_.size() + 1; }
  bool split_small_work() const { return small_ == SmallWork::Split; }
  void run(std::size_t count, const std::function<void(std::size_t)>& job);
  // The same parts, on the workers only when `spread` (else in order on the caller): for work
  // that is cheaper done here, or that the BLAS must not run from several threads at once.
  void run_spread_if(bool spread, std::size_t count, const std::function<void(std::size_t)>& job);

 private:
  void helper_loop(std::stop_token stop);
  void take_parts();

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t unfinished_ = 0;
  std::size_t generation_ = 0;
  std::exception_ptr failure_;
  SmallWork small_;
  std::vector<std::jthread> helpers_;
};

// The half-open range of part `part` when `total` items are cut into `parts` nearly equal
// contiguous ranges.
struct PartRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
PartRange part_range(std::size_t total, std::size_t parts, std::size_t part);

}  // namespace brevo::transcribe
