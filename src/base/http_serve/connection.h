#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/http_serve/core.h"
#include "base/http_serve/http_serve.h"

namespace brevo::http_serve::detail {

class StreamSink;

// Where a connection is in its life. Requests are read one after another (Head, then Body when
// one comes); a connection that may read no further request for now is Paused, and one that
// will read none again is Ended (its last request asked to close or was refused with its body
// unread, or the server stops) or PeerEnded (its peer has sent all it will: gone, or half
// closed to wait for its answers). Once every answer is written it Drains what the peer still
// sends, then is Closed. A stream owns the connection from its answer's turn on.
enum class Phase : std::uint8_t { Head, Body, Paused, Ended, PeerEnded, Draining, Streaming, Closed };

// One client connection. Reading: each request's headers are read first and screened before
// any of its body; a refused request is answered at once and, if it came with a body or the
// connection is still a stranger (none of its requests admitted yet), the connection closes
// after the answer without reading more. The next request is read once the answer to the one
// before is made, while fewer than max_pending_answers answers and max_unwritten_bytes bytes
// wait to be written. A new connection that has not sent its first request's headers within
// header_timeout, or one that owes nothing and has not sent a whole request within
// request_timeout of its last answer (idle, or trickling bytes), is closed; so is one whose
// body has not come within body_timeout of its headers, or whose peer does not take an answer
// within write_timeout. Once it has waited a while for an answer (reading no request), the
// socket is watched: a peer that resets is dropped at once, one that ends its side may give way.
//
// Answers, which may finish in any order on any thread, are written in request order; every
// request read gets its answer, and the connection closes after the answer to a request that
// asked for it or after the client has sent all it will. While it owes answers the connection
// keeps itself alive (its timer holds it), so nothing is lost when no read is pending.
//
// Everything but the clocks and gone() is touched only on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<Core> core);
  ~Connection();

  void start();

  // Read by the listener's scans from any thread.
  WaitClocks& clocks() { return clocks_; }
  // Closed: the answers it owes are no longer wanted. Read from any thread.
  bool gone() const { return gone_.load(std::memory_order_relaxed); }

  boost::beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  // Called on the connection's strand.
  void complete(std::uint64_t sequence, boost::beast::http::message_generator response);
  void mark_stream(std::uint64_t sequence, Frame head, const ResponseSlot::StreamOpened& on_open);
  void complete_when_due(std::uint64_t sequence, ResponseSlot::MadeWhenDue make);
  void push_frame(Frame frame);
  // From shutdown: an idle connection closes now, a busy one once it owes nothing.
  void stop_when_idle();
  // Claimed to make room: closes unless it may no longer give way, or request bytes have come.
  void give_way();
  // Claimed over the listener's budget of unwritten bytes: resets the connection.
  void drop();
  // Claimed once it has waited a while for an answer: watches its socket for a peer that leaves.
  void watch_peer();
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
  struct Queued {
    Frame frame;
    bool counted;  // part of the sink's backlog (the head is not)
  };

  // Reading requests (connection_read.cc).
  void read_next();
  void on_header(boost::beast::error_code ec);
  void on_unreadable_head(boost::beast::error_code ec);
  void on_read(boost::beast::error_code ec);
  void answer_now(boost::beast::http::message_generator response, bool keep_alive);
  bool may_read_ahead() const;
  bool reads_requests() const { return phase_ == Phase::Head || phase_ == Phase::Body || phase_ == Phase::Paused; }
  void end_requests(Phase why);

  // Writing answers in request order (connection_write.cc).
  void write_next();
  void on_written(boost::beast::error_code ec, bool keep_alive);
  void close_after_answers();
  void drain();
  void add_unwritten(std::size_t bytes);
  void remove_unwritten(std::size_t bytes);
  bool owes() const { return !slots_.empty() || writing_ || phase_ == Phase::Streaming; }

  // A stream's frames (connection_stream.cc).
  void start_stream(Frame head);
  void write_frame();
  void watch_for_disconnect();

  // Time-outs, giving way and the peer watch (connection_watch.cc).
  void arm_timer(Clock::time_point when);
  void on_timer();
  void start_write_clock();
  void update_give_way();
  bool has_unread_bytes();
  void await_answer();
  void on_peer_readable(boost::beast::error_code ec);

  boost::beast::tcp_stream stream_;
  std::shared_ptr<Core> core_;
  std::uint64_t id_ = 0;
  WaitClocks clocks_;
  std::atomic<bool> gone_{false};

  Phase phase_ = Phase::Head;
  bool admitted_ = false;  // a request of it passed the screen: no longer a stranger
  // Operations in flight on the socket.
  bool reading_ = false;   // a request's head or body
  bool writing_ = false;   // an answer or a frame
  bool watching_ = false;  // a wait for the peer while no request is read
  // Bytes (or the end) wait unread while no request is read: watching again would only spin.
  bool peer_bytes_waiting_ = false;
  bool may_give_way_ = false;
  Clock::time_point quiet_since_;

  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::asio::steady_timer timer_;
  Clock::time_point read_started_;
  Clock::time_point read_deadline_;
  std::optional<Clock::time_point> write_deadline_;

  std::deque<Slot> slots_;
  std::uint64_t first_sequence_ = 0;  // sequence of slots_.front()
  std::uint64_t next_sequence_ = 0;
  std::size_t unwritten_bytes_ = 0;
  std::size_t drained_bytes_ = 0;

  std::deque<Queued> frames_;
  std::shared_ptr<StreamSink> sink_;
  std::shared_ptr<void> stream_owner_;  // what the stream's opener asked us to hold
};

}  // namespace brevo::http_serve::detail
