#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// An unbounded first-in-first-out queue between threads, with any number of senders and one
// receiver. A send never waits; it fails once the receiver is gone. The receiver learns that
// every sender is gone ("disconnected") after it has taken everything that was sent.
namespace brevo::recording {

namespace channel_detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  Sender(const Sender& other) : Sender() {
    if (other.shared_) *this = Sender(other.shared_);
  }
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (or this sender is empty); the value is dropped then.
  bool send(T value) const {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(value));
    }
    shared_->ready.notify_one();
    return true;
  }
  explicit operator bool() const { return shared_ != nullptr; }
  void reset() { release(); }

 private:
  void release() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      --shared_->senders;
    }
    shared_->ready.notify_all();
    shared_.reset();
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

enum class TryRecv { Value, Empty, Disconnected };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Waits for the next value; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    return pop_locked();
  }

  // As recv, but gives up at `deadline` (nullopt with `timed_out` set).
  std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline, bool& timed_out) {
    timed_out = false;
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    if (!shared_->ready.wait_until(lock, deadline, [&] { return !shared_->queue.empty() || shared_->senders == 0; })) {
      timed_out = true;
      return std::nullopt;
    }
    return pop_locked();
  }

  // Never waits.
  TryRecv try_recv(T& out) {
    if (!shared_) return TryRecv::Disconnected;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->queue.empty()) {
      out = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      return TryRecv::Value;
    }
    return shared_->senders == 0 ? TryRecv::Disconnected : TryRecv::Empty;
  }

  explicit operator bool() const { return shared_ != nullptr; }
  void reset() { release(); }

 private:
  std::optional<T> pop_locked() {
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return value;
  }
  void release() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      shared_->queue.clear();
    }
    shared_.reset();
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace brevo::recording
