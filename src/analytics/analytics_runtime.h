#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "analytics/analytics_queue.h"
#include "auth/api_client.h"
#include "base/analytics/analytics_event.h"

namespace brevo::analytics {

struct AnalyticsRuntimeConfig {
  std::string base_url;
  AnalyticsContext context;
  bool enabled = true;
  auth::ApiClientLimits limits = auth::analytics_client_limits();
  std::chrono::milliseconds flush_interval{300'000};
};

// Takes events from any thread without waiting and sends them in batches of at most 50 from a
// worker thread of its own. The user's switch is honoured at the door (an atomic word) and by
// the worker: every change starts a new generation that drops what was queued before.
class AnalyticsRuntime final : public AnalyticsIntake {
 public:
  explicit AnalyticsRuntime(AnalyticsRuntimeConfig config);
  // Abandons a request in flight and ends the worker; unsent records are lost.
  ~AnalyticsRuntime() override;
  AnalyticsRuntime(const AnalyticsRuntime&) = delete;
  AnalyticsRuntime& operator=(const AnalyticsRuntime&) = delete;

  void track(AnalyticsEvent event) noexcept override;
  void apply_enabled(bool enabled) noexcept override;
  // Stamps and queues one event by name (the page's events enter here).
  void enqueue(std::string name, nlohmann::ordered_json props) noexcept;

  // Asks the worker to send what it holds and end. The future is ready once it has (or at
  // once when nothing is left to wait for); the caller bounds the wait, and the future never
  // blocks when it is let go.
  std::future<void> shutdown();

 private:
  static constexpr std::size_t kChannelLimit = 50;
  struct Consent {
    std::uint64_t generation = 0;
    bool enabled = false;
  };

  void run();
  void flush(const auth::ApiClient& client, bool exit);
  void take_consent_locked();

  AnalyticsRuntimeConfig config_;
  std::atomic<std::uint64_t> enabled_word_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<AnalyticsEventRecord> channel_;
  bool channel_closed_ = false;
  std::optional<Consent> consent_update_;
  std::atomic<bool> consent_pending_{false};
  std::optional<std::promise<void>> shutdown_request_;
  bool shutdown_taken_ = false;
  bool worker_ended_ = false;
  std::atomic<bool> stopping_{false};

  // Owned by the worker alone.
  Consent consent_;
  AnalyticsQueue queue_;
  std::size_t pending_ = 0;
  std::chrono::steady_clock::time_point deadline_;

  std::thread worker_;
};

}  // namespace brevo::analytics
