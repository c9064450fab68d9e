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

  std::uint64_t enter(std::weak_ptr<Connection> weak);
  void leave(std::uint64_t id);
  // Closes the oldest connection that may give way (a stranger, or one that only waits to
  // close); false when every open connection is in use.
  bool make_room();
};

// One client connection. Reading: each request's headers are read first and screened before
// any of its body; a refused request is answered at once and, if it came with a body or the
// connection is still a stranger (none of its requests admitted yet), the connection closes
// after the answer without reading more. The next request is read once the answer to the one
// before is made, while fewer than max_pending_answers answers and max_unwritten_bytes bytes
// wait to be written. A new connection that has not sent its first request's headers within
// header_timeout, or one that owes nothing and has not sent a whole request within
// request_timeout (idle, or trickling bytes), is closed; an answer the peer does not take within
// write_timeout closes it too.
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
  // newcomer (a stranger, or it only waits to close), and the claim on doing so.
  bool may_give_way() const { return gives_way_.load(std::memory_order_relaxed); }
  bool claim_for_room() { return !claimed_for_room_.exchange(true); }

  boost::beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  // Called on the connection's strand.
  void complete(std::uint64_t sequence, boost::beast::http::message_generator response);
  void mark_stream(std::uint64_t sequence, Frame head, const ResponseSlot::StreamOpened& on_open);
  void complete_when_due(std::uint64_t sequence, ResponseSlot::MadeWhenDue make);
  void push_frame(Frame frame);
  // From shutdown: an idle connection closes now, a busy one once it owes nothing.
  void stop_when_idle();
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

  boost::beast::tcp_stream stream_;
  std::shared_ptr<Core> core_;
  bool counted_ = true;  // counted in core_->open until closed
  std::uint64_t id_ = 0;
  std::atomic<bool> gives_way_{true};
  std::atomic<bool> claimed_for_room_{false};
  bool admitted_ = false;  // a request of it passed the screen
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
