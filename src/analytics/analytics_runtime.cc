/*
 * Passes usage events from reporting threads to one worker that posts them in batches. A record is
 * checked against enabled_word_, waits in channel_ under mutex_, then moves to the worker's own
 * queue_, from which flush sends it. Changes of the switch and the shutdown request travel through
 * the same mutex and condition variable. Generations tie a record to the switch setting it was
 * made under, so records from before a change can be told apart and dropped.
 */
#include "analytics/analytics_runtime.h"

#include "analytics/event_props.h"
#include "analytics/log_channels.h"
#include "auth/utc_stamp.h"

namespace brevo::analytics {

// The word holds the generation above its lowest bit and the switch in that bit, so both are read
// in one atomic load. The worker starts in the body, once the members it uses are initialised.
AnalyticsRuntime::AnalyticsRuntime(AnalyticsRuntimeConfig config)
    : config_(std::move(config)), enabled_word_(config_.enabled ? 1 : 0), consent_{0, config_.enabled} {
  worker_ = std::thread([this] { run(); });
}

AnalyticsRuntime::~AnalyticsRuntime() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the worker cannot check its wait condition, miss this change and then
    // sleep through the notification.
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void AnalyticsRuntime::track(AnalyticsEvent event) noexcept {
  try {
    auto named = event_name_and_props(event);
    if (named) enqueue(std::string(named->first), std::move(named->second));
  } catch (...) {
    // Reporting never fails the caller.
  }
}

void AnalyticsRuntime::enqueue(std::string name, nlohmann::ordered_json props) noexcept {
  try {
    std::uint64_t word = enabled_word_.load();
    // A word of 5 means generation 2 and enabled; 2 means generation 1 and disabled, so the event
    // stops here.
    if ((word & 1) == 0) return;
    auto stamp = auth::format_utc_stamp(std::chrono::system_clock::now());
    if (!stamp) return;
    AnalyticsEventRecord record{std::move(name), std::move(*stamp), std::move(props), word >> 1};
    {
      std::lock_guard lock(mutex_);
      // A full channel refuses the new record, unlike the queue behind it, which drops its oldest.
      if (channel_closed_ || channel_.size() >= kChannelLimit) return;
      channel_.push_back(std::move(record));
    }
    wake_.notify_all();
  } catch (...) {
  }
}

void AnalyticsRuntime::apply_enabled(bool enabled) noexcept {
  {
    std::lock_guard lock(mutex_);
    // From word 1 (generation 0, on), switching off stores 2 and switching on again stores 5.
    // Setting the same value again also starts a new generation.
    std::uint64_t generation = (enabled_word_.load() >> 1) + 1;
    // The door changes first, so a record of the new generation reaches the worker only after
    // the change it belongs to.
    enabled_word_.store(generation * 2 + (enabled ? 1 : 0));
    // An update the worker has not taken yet is overwritten, so it acts on the latest setting
    // alone.
    consent_update_ = Consent{generation, enabled};
    consent_pending_ = true;
  }
  wake_.notify_all();
}

std::future<void> AnalyticsRuntime::shutdown() {
  std::lock_guard lock(mutex_);
  // A second call gets a ready future at once and does not wait for the first request.
  if (worker_ended_ || shutdown_request_) {
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  }
  shutdown_request_.emplace();
  auto future = shutdown_request_->get_future();
  wake_.notify_all();
  return future;
}

// The caller holds mutex_ and has checked that consent_update_ is set. When the switch is on, the
// channel is kept: it may already hold records of the new generation, and older ones are dropped
// when they are taken out.
void AnalyticsRuntime::take_consent_locked() {
  consent_ = *consent_update_;
  consent_update_.reset();
  consent_pending_ = false;
  queue_.clear();
  pending_ = 0;
  if (!consent_.enabled) channel_.clear();
}

void AnalyticsRuntime::run() {
  auto client = auth::ApiClient::analytics(config_.base_url, config_.limits);
  std::unique_lock lock(mutex_);
  // Without a client the loop is skipped but the closing steps still run, so a shutdown request is
  // answered.
  if (!client) {
    log::warn(logs::kQueue, "[analytics][worker] initialization_failed");
  } else {
    deadline_ = std::chrono::steady_clock::now() + config_.flush_interval;
    while (!stopping_) {
      wake_.wait_until(lock, deadline_, [&] {
        return stopping_ || consent_update_ || (shutdown_request_ && !shutdown_taken_) || !channel_.empty();
      });
      if (stopping_) break;
      // Sources in a fixed order: the switch, the exit, an event, the timer.
      if (consent_update_) {
        take_consent_locked();
        continue;
      }
      if (shutdown_request_ && !shutdown_taken_) {
        shutdown_taken_ = true;
        // Closing the channel before the last flush bounds what that flush has to drain.
        channel_closed_ = true;
        pending_ = 0;
        lock.unlock();
        flush(*client, true);
        lock.lock();
        break;
      }
      if (!channel_.empty()) {
        AnalyticsEventRecord record = std::move(channel_.front());
        channel_.pop_front();
        bool app_open = record.name == "app_open";
        if (consent_.enabled && record.generation == consent_.generation) {
          queue_.push(std::move(record));
          ++pending_;
        }
        // pending_ counts records accepted since the last flush began, not the queue's length, so
        // a batch put back after a failure does not trigger another send by itself.
        if (pending_ >= kBatchLimit || app_open) {
          pending_ = 0;
          // flush takes mutex_ itself, and the mutex is not recursive.
          lock.unlock();
          flush(*client, false);
          lock.lock();
        }
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline_) {
        pending_ = 0;
        lock.unlock();
        flush(*client, false);
        lock.lock();
      }
    }
  }
  // Set under the lock before the promise is fulfilled, so a later shutdown call sees an ended
  // worker and returns a ready future.
  worker_ended_ = true;
  channel_closed_ = true;
  channel_.clear();
  // The acknowledgement, or the reply of a worker that has ended.
  if (shutdown_request_) shutdown_request_->set_value();
  shutdown_request_.reset();
  shutdown_taken_ = true;
}

// Runs on the worker thread without mutex_ held. It sends batch after batch until the queue is
// empty, a send fails, or the switch or the runtime's end stops it; 120 records go out as 50, 50
// and 20.
void AnalyticsRuntime::flush(const auth::ApiClient& client, bool exit) {
  while (consent_.enabled && !stopping_) {
    // At exit, what still waits at the door joins the queue first, so the last events leave in
    // as few requests as the limit of 50 allows.
    if (exit) {
      std::lock_guard lock(mutex_);
      while (!channel_.empty()) {
        if (channel_.front().generation == consent_.generation) queue_.push(std::move(channel_.front()));
        channel_.pop_front();
      }
    }
    if (queue_.empty()) break;
    std::vector<AnalyticsEventRecord> batch = queue_.take_front(kBatchLimit);
    // A change of the switch or the end of the runtime abandons the request.
    auto abandon = [this] { return stopping_.load() || consent_pending_.load(); };
    auto answer = client.post_json("/v1/analytics/events", batch_json(config_.context, batch), std::nullopt, abandon);
    {
      std::lock_guard lock(mutex_);
      if (consent_update_) {
        // The batch in hand is dropped with the old generation, whether or not the request got
        // through.
        take_consent_locked();
        break;
      }
    }
    if (stopping_) break;
    if (answer) continue;
    log::warn(logs::kQueue, "[analytics][worker] send_failed count={}", batch.size());
    // The failed batch waits for the next trigger; going round the loop here would resend at once
    // without a pause.
    queue_.requeue_front(std::move(batch));
    break;
  }
  // The interval restarts after each flush, whatever its outcome.
  deadline_ = std::chrono::steady_clock::now() + config_.flush_interval;
}

}  // namespace brevo::analytics
