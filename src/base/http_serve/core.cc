#include "base/http_serve/core.h"

#include <boost/asio/post.hpp>

#include "base/http_serve/connection.h"

namespace brevo::http_serve::detail {

namespace net = boost::asio;

std::uint64_t Core::enter(std::weak_ptr<Connection> weak) {
  std::lock_guard lock(connections_mutex);
  std::uint64_t id = next_connection_id++;
  connections.emplace(id, std::move(weak));
  return id;
}

void Core::leave(std::uint64_t id) {
  std::lock_guard lock(connections_mutex);
  connections.erase(id);
  connections_changed.notify_all();
}

Core::Claimed Core::claim(Wait wait, Clock::time_point due, bool all, const Connection* except) {
  const Clock::rep due_count = due.time_since_epoch().count();
  Claimed claimed;
  std::vector<std::shared_ptr<Connection>> seen;  // let go after the lock: a last owner leaves()
  std::lock_guard lock(connections_mutex);
  seen.reserve(connections.size());
  std::shared_ptr<Connection> oldest;
  Clock::rep oldest_since = 0;
  for (const auto& [id, weak] : connections) {
    auto connection = seen.emplace_back(weak.lock());
    if (!connection || connection.get() == except) continue;
    Clock::rep since = connection->clocks().since(wait);
    if (since == WaitClocks::kNever) continue;
    if (since > due_count) {
      claimed.later = true;
    } else if (all) {
      if (connection->clocks().claim(wait, since)) claimed.connections.push_back(std::move(connection));
    } else if (!oldest || since < oldest_since) {
      oldest = std::move(connection);
      oldest_since = since;
    }
  }
  if (oldest && oldest->clocks().claim(wait, oldest_since)) claimed.connections.push_back(std::move(oldest));
  return claimed;
}

// The one quiet the longest first: a stranger that came just now, or an agent that has just sent
// its headers, may be a real client whose request is on its way; the quietest has had the
// longest to send one. Only when the listener is full, so the scan costs nothing in between.
bool Core::make_room() {
  auto claimed = claim(Wait::GiveWay, Clock::now(), false);
  for (auto& connection : claimed.connections) {
    net::post(connection->executor(), [connection] { connection->give_way(); });
  }
  return !claimed.connections.empty();
}

void Core::shed(const Connection* answered) {
  auto claimed = claim(Wait::Unwritten, Clock::now(), false, answered);
  for (auto& connection : claimed.connections) {
    net::post(connection->executor(), [connection] { connection->drop(); });
  }
}

void Core::want_sweep() {
  if (sweep_due.load(std::memory_order_relaxed) || sweep_due.exchange(true)) return;
  net::post(watch_sweep->get_executor(), [this] {
    if (stopping) return;
    watch_sweep->expires_after(kWatchPeerAfter);
    watch_sweep->async_wait([this](boost::system::error_code ec) {
      if (!ec && !stopping) sweep();
    });
  });
}

// Cleared first: a connection that starts waiting during the scan arms the next one itself.
void Core::sweep() {
  sweep_due = false;
  auto claimed = claim(Wait::Answer, Clock::now() - kWatchPeerAfter, true);
  for (auto& connection : claimed.connections) {
    net::post(connection->executor(), [connection] { connection->watch_peer(); });
  }
  if (claimed.later) want_sweep();
}

}  // namespace brevo::http_serve::detail
