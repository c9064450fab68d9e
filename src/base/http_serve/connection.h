#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/http_serve/http_serve.h"

namespace brevo::http_serve::detail {

using Clock = std::chrono::steady_clock;

class Connection;
class StreamSink;

// What the acceptor, the connections and the answers coming from other threads share.
struct Core {
  ServeLimits limits;
  std::shared_ptr<Handler> handler;

  // Cleared when the server stops: answers that arrive later from other threads are dropped
  // instead of touching a torn-down I/O context.
  std::mutex liveness_mutex;
  bool alive = true;

  // Open connections (accepted and not yet closed) by the order they came in, for the cap and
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
  // Closes the connection that may give way and has been quiet the longest; false when every
  // open connection is in use.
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

// One client connection. Reading: each request's headers are read first and screened before
// any of its body; a refused request is answered at once and, if it came with a body or the
// connection is still a stranger (none of its requests admitted yet), the connection closes
// after the answer without reading more. The next request is read once the answer to the one
// before is made, while fewer than max_pending_answers answers and max_unwritten_bytes bytes
// wait to be written. A new connection that has not sent its first request's headers within
// header_timeout, or one that owes nothing and has not sent a whole request within
// request_timeout (idle, or trickling bytes), is closed; an answer the peer does not take within
// write_timeout closes it too, and so does a body that has not come within body_timeout of its
// headers. Once it has waited a while for an answer (reading no request), the socket is
// watched: a peer that resets is dropped at once, one that ends its side may give way.
//
// Answers, which may finish in any order on any thread, are written in request order; every
// request read gets its answer, and the connection closes after the answer to a request that
// asked for it or after the client has sent all it will. While it owes answers the connection
// keeps itself alive (its timer holds it), so nothing is lost when no read is pending.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<Core> core);
  ~Connection();

  void start();

  // Read from any thread: whether the listener may close this connection to make room for a
  // newcomer (see ServeLimits), since when it has been quiet, since when the answer it holds
  // unwritten has waited for its peer (nullopt: it holds none), and the claim on closing it.
  bool may_give_way() const { return gives_way_.load(std::memory_order_relaxed); }
  Clock::rep quiet_since() const { return quiet_since_.load(std::memory_order_relaxed); }
  std::optional<Clock::rep> waiting_since() const {
    auto since = waiting_since_.load(std::memory_order_relaxed);
    return since == kNotWaiting ? std::nullopt : std::optional(since);
  }
  bool claimed() const { return claimed_.load(std::memory_order_relaxed); }
  bool claim() { return !claimed_.exchange(true); }
  // Closed: the answers it owes are no longer wanted.
  bool gone() const { return gone_.load(std::memory_order_relaxed); }
  // Since when it has waited for an answer without watching its peer (kNotWaiting: it does not),
  // and the claim on starting the watch for that wait.
  Clock::rep awaiting_since() const { return awaiting_since_.load(std::memory_order_relaxed); }
  bool claim_watch(Clock::rep since) { return awaiting_since_.compare_exchange_strong(since, kNotWaiting); }
  void watch_peer();

  boost::beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  // Called on the connection's strand.
  void complete(std::uint64_t sequence, boost::beast::http::message_generator response);
  void mark_stream(std::uint64_t sequence, Frame head, const ResponseSlot::StreamOpened& on_open);
  void complete_when_due(std::uint64_t sequence, ResponseSlot::MadeWhenDue make);
  void push_frame(Frame frame);
  // From shutdown: an idle connection closes now, a busy one once it owes nothing.
  void stop_when_idle();
  // Claimed to make room: closes unless a request came in meanwhile.
  void give_way();
  // Claimed over the listener's budget of unwritten bytes: resets the connection.
  void drop();
  void close();

 private:
  struct Slot {
    std::optional<boost::beast::http::message_generator> response;
    ResponseSlot::MadeWhenDue made_when_due;
    std::size_t bytes = 0;  // counted in unwritten_bytes_
    bool request_keep_alive = true;
    bool stream = false;
    Frame stream_head;
    bool made() const { return response || made_when_due || stream; }
  };

  void read_next();
  void on_header(boost::beast::error_code ec);
  void on_read(boost::beast::error_code ec);
  void answer_now(boost::beast::http::message_generator response, bool keep_alive);
  void write_next();
  void on_written(boost::beast::error_code ec, bool keep_alive);
  void close_after_answers();
  void drain();
  void start_stream(Frame head);
  void watch_for_disconnect();
  void arm_timer(std::chrono::steady_clock::time_point when);
  void on_timer();
  void start_write_clock();
  bool may_read_ahead() const;
  void update_give_way();
  void await_answer();
  void on_peer_readable(boost::beast::error_code ec);
  void add_unwritten(std::size_t bytes);
  void remove_unwritten(std::size_t bytes);

 public:
  static constexpr Clock::rep kNotWaiting = Clock::rep(-1);

 private:
  boost::beast::tcp_stream stream_;
  std::shared_ptr<Core> core_;
  bool counted_ = true;  // counted in core_->open until closed
  std::uint64_t id_ = 0;
  std::atomic<bool> gives_way_{true};
  std::atomic<Clock::rep> quiet_since_{0};
  std::atomic<Clock::rep> waiting_since_{kNotWaiting};
  std::atomic<bool> claimed_{false};
  std::atomic<bool> gone_{false};
  std::atomic<Clock::rep> awaiting_since_{kNotWaiting};
  bool admitted_ = false;  // a request of it passed the screen
  // The peer has sent all it will and nothing of it is left to read: it may have gone, or only
  // wait for its answers (a half close).
  bool peer_done_ = false;
  // Watching the socket while no request is read: a peer that closes or resets is seen while its
  // answer is still being made. Not again once bytes wait unread (a request, or the end).
  bool watching_ = false;
  bool peer_bytes_waiting_ = false;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point read_deadline_;
  std::optional<std::chrono::steady_clock::time_point> write_deadline_;

  std::deque<Slot> slots_;
  std::uint64_t first_sequence_ = 0;  // sequence of slots_.front()
  std::uint64_t next_sequence_ = 0;
  std::size_t unwritten_bytes_ = 0;
  Clock::time_point read_started_;
  bool reading_ = false;
  bool writing_ = false;
  bool no_more_requests_ = false;
  bool stopping_ = false;
  bool closed_ = false;
  bool draining_ = false;  // answers done, sending shut: discarding what still comes in
  std::size_t drained_bytes_ = 0;

  bool streaming_ = false;
  struct Queued {
    Frame frame;
    bool counted;  // part of the sink's backlog (the head is not)
  };
  std::deque<Queued> frames_;
  std::shared_ptr<StreamSink> sink_;
  std::shared_ptr<void> stream_owner_;  // what the stream's opener asked us to hold
};

}  // namespace brevo::http_serve::detail
