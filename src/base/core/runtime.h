#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace brevo {

// The asynchronous runtime: a small pool for commands, services and network work, and a
// separate blocking pool for inference, decoding and long file work, so neither starves the other.
class Runtime {
 public:
  Runtime(std::size_t async_threads, std::size_t blocking_threads)
      : async_(async_threads), blocking_(blocking_threads) {}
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

  void stop() {
    async_.stop();
    blocking_.stop();
    async_.join();
    blocking_.join();
  }

 private:
  boost::asio::thread_pool async_;
  boost::asio::thread_pool blocking_;
};

}  // namespace brevo
