#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/log/thread_signal_stack.h"

namespace brevo {

// The asynchronous runtime: a small pool for commands, services and network work, and a
// separate blocking pool for inference, decoding and long file work, so neither starves the other.
class Runtime {
 public:
  // The pools' threads are our own, attached to them, so each starts with an alternate signal
  // stack and a crash on it (a stack overflow too) is recorded. They carry the pool's name, which
  // the system's thread lists show.
  Runtime(std::size_t async_threads, std::size_t blocking_threads) : async_(0), blocking_(0) {
    attach_threads(async_, async_threads, "async-pool");
    attach_threads(blocking_, blocking_threads, "blocking-pool");
  }
  ~Runtime() { stop(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::thread_pool& async_pool() { return async_; }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }

  void spawn(std::function<void()> task) { boost::asio::post(async_, std::move(task)); }

  // Runs `work` on the blocking pool; the future carries its result or its exception.
  template <class F>
  auto run_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    boost::asio::post(blocking_, [task] { (*task)(); });
    return future;
  }

  // Runs `task` on the blocking pool once every task posted earlier to the same lane has ended.
  // Long work that must happen one at a time (the model folder's changes) queues here: a task
  // waiting for its turn holds no thread, so a slow one never takes threads from quick commands.
  void post_serial(std::string_view lane, std::function<void()> task) {
    boost::asio::post(lane_executor(lane), std::move(task));
  }

  // Lets every queued task run to its end, then ends the threads; tasks queued afterwards never
  // run. The async pool drains first, since its tasks may wait on the blocking pool. Not to be
  // called from one of the runtime's own threads.
  void drain() {
    if (drained_) return;
    drained_ = true;
    async_.wait();
    blocking_.wait();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  void stop() {
    async_.stop();
    blocking_.stop();
    for (std::thread& thread : threads_) {
      if (!thread.joinable()) continue;
      // Stopped from one of its own threads: that one ends once its task returns.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    async_.join();
    blocking_.join();
  }

 private:
  using Lane = boost::asio::strand<boost::asio::thread_pool::executor_type>;

  Lane lane_executor(std::string_view lane) {
    std::lock_guard lock(lanes_mutex_);
    auto found = lanes_.find(lane);
    if (found == lanes_.end()) {
      found = lanes_.emplace(std::string(lane), boost::asio::make_strand(blocking_.get_executor())).first;
    }
    return found->second;
  }

  void attach_threads(boost::asio::thread_pool& pool, std::size_t count, const char* name) {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([&pool, name] {
        pthread_setname_np(pthread_self(), name);
        log::ThreadSignalStack signal_stack;
        pool.attach();
      });
    }
  }

  boost::asio::thread_pool async_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  std::mutex lanes_mutex_;
  std::map<std::string, Lane, std::less<>> lanes_;
  bool drained_ = false;
};

}  // namespace brevo
