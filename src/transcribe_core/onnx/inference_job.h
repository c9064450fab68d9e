#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/core/runtime.h"

namespace brevo::onnx {

// Where model runs execute: normally the runtime's blocking pool. An empty executor runs the
// job on the calling thread.
using BlockingExecutor = std::function<void(std::function<void()>)>;

inline BlockingExecutor blocking_executor(Runtime& runtime) {
  return [&runtime](std::function<void()> job) { boost::asio::post(runtime.blocking_pool(), std::move(job)); };
}

// Runs `job` through `executor` and waits for it. A job that ends abnormally (it threw, or the
// pool dropped it) fails with `failure_prefix` followed by the failure's text, e.g.
// "推理任务失败: ".
template <class F>
auto run_inference_job(const BlockingExecutor& executor, F job, std::string_view failure_prefix)
    -> std::expected<std::invoke_result_t<F>, std::string> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
  auto future = task->get_future();
  try {
    if (executor) {
      executor([task] { (*task)(); });
    } else {
      (*task)();
    }
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(failure_prefix) + e.what());
  } catch (...) {
    return std::unexpected(std::string(failure_prefix) + "unknown failure");
  }
}

}  // namespace brevo::onnx
