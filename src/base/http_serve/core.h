#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "base/http_serve/http_serve.h"

namespace brevo::http_serve::detail {

using Clock = std::chrono::steady_clock;

class Connection;

// The waits the listener watches its connections for. Each connection keeps one clock per wait:
// since when it has been in that wait, or kNever while it is not.
enum class Wait : std::uint8_t {
  GiveWay,    // it may give way to a newcomer when the listener is full (quiet since)
  Unwritten,  // an answer it holds unwritten waits for its peer to take it
  Answer,     // it waits for an answer to be made and its peer is not watched yet
};
inline constexpr std::size_t kWaits = 3;

// A connection's clocks, read by the listener's scans from any thread. Claiming a clock stops it
// (sets it to kNever), so two scans never act on the same wait twice.
class WaitClocks {
 public:
  static constexpr Clock::rep kNever = Clock::rep(-1);

  void start(Wait wait, Clock::time_point since) {
    at(wait).store(since.time_since_epoch().count(), std::memory_order_relaxed);
  }
  void stop(Wait wait) { at(wait).store(kNever, std::memory_order_relaxed); }
  Clock::rep since(Wait wait) const { return at(wait).load(std::memory_order_relaxed); }
  bool running(Wait wait) const { return since(wait) != kNever; }
  bool claim(Wait wait, Clock::rep seen) { return at(wait).compare_exchange_strong(seen, kNever); }

 private:
  std::atomic<Clock::rep>& at(Wait wait) { return clocks_[static_cast<std::size_t>(wait)]; }
  const std::atomic<Clock::rep>& at(Wait wait) const { return clocks_[static_cast<std::size_t>(wait)]; }
  std::array<std::atomic<Clock::rep>, kWaits> clocks_{kNever, kNever, kNever};
};

// What the acceptor, the connections and the answers coming from other threads share.
struct Core {
  ServeLimits limits;
  std::shared_ptr<Handler> handler;

  // Cleared when the server stops: answers that arrive later from other threads are dropped
  // instead of touching a torn-down I/O context.
  // Shared by the answers (many at once), held alone by the stop.
  std::shared_mutex liveness_mutex;
  bool alive = true;

  // Open connections (accepted and not yet closed) by the order they came in, for the scans and
  // for shutdown.
  std::mutex connections_mutex;
  std::condition_variable connections_changed;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections;
  std::uint64_t next_connection_id = 0;  // under connections_mutex
  std::atomic<std::size_t> open{0};
  std::atomic<bool> stopping{false};
  // Bytes of made answers not yet written, over every connection (max_unwritten_bytes_total).
  std::atomic<std::size_t> unwritten{0};

  std::uint64_t enter(std::weak_ptr<Connection> weak);
  void leave(std::uint64_t id);

  // Whether an idle keep-alive connection may keep its place now (see ServeLimits::idle_places).
  bool keeps_idle() const { return !limits.idle_places || open.load(std::memory_order_relaxed) < *limits.idle_places; }

  // The one scan of the listener's connections, under its lock: claims the connections (other
  // than `except`) whose `wait` clock started at `due` or before: only the one that has waited
  // longest, or every one when `all`. `later` tells whether some clock started after `due`.
  struct Claimed {
    std::vector<std::shared_ptr<Connection>> connections;
    bool later = false;
  };
  Claimed claim(Wait wait, Clock::time_point due, bool all, const Connection* except = nullptr);

  // When full: closes the connection that may give way and has been quiet the longest; false
  // when there is none.
  bool make_room();
  // Over the listener's budget of unwritten bytes: drops the connection, other than `answered`,
  // whose answer has waited longest for its peer to take it.
  void shed(const Connection* answered);

  // A connection whose answer is being made watches its socket for a peer that leaves only once
  // the answer has taken kWatchPeerAfter: a quick answer costs nothing more. One timer for the
  // listener, pending only while some connection waits for an answer.
  static constexpr std::chrono::milliseconds kWatchPeerAfter{200};
  std::optional<boost::asio::steady_timer> watch_sweep;  // on a strand of its own; set by the server
  std::atomic<bool> sweep_due{false};
  // From a connection's strand: one of them waits for an answer.
  void want_sweep();
  void sweep();
};

}  // namespace brevo::http_serve::detail
