#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "shell/bridge/bridge_shared.h"

namespace brevo::shell::detail {

class StreamSink;

// One client connection, for every HTTP/1.x form (1.0, 1.1, "Connection: close", pipelining).
//
// Reading: each request's headers are read first and screened (Host, Origin, token) before any
// of its body; a refused request is answered at once and, if it came with a body, the connection
// closes after the answer without reading it. Bodies beyond the configured cap are answered 413
// and the connection closes. Requests are read ahead while earlier answers are pending, up to a
// bound. A connection that owes nothing and has not sent a whole request within the request
// time-out (idle, or trickling bytes) is closed.
//
// Answers, which may finish in any order on any thread, are written in request order; every
// request read gets its answer, and the connection closes after the answer to a request that
// asked for it (HTTP/1.0 without keep-alive, "Connection: close") or after the client has sent
// all it will. While it owes answers the connection keeps itself alive (its time-out timer holds
// it), so nothing is lost when no read is pending.
//
// GET /ipc/events turns the connection into an event stream until the client leaves or falls
// further behind than the configured backlog (in bytes or frames), when it is dropped.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<const BridgeShared> shared);

  void start();

  boost::beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  // Called on the connection's strand.
  void complete(std::uint64_t sequence, boost::beast::http::message_generator response);
  void mark_event_stream(std::uint64_t sequence);
  void push_event(EventFrame frame);
  void close();

 private:
  struct Slot {
    std::optional<boost::beast::http::message_generator> response;
    bool event_stream = false;
  };

  void read_next();
  void on_header(boost::beast::error_code ec);
  void on_read(boost::beast::error_code ec);
  void answer_now(boost::beast::http::message_generator response);
  void write_next();
  void on_written(boost::beast::error_code ec, bool keep_alive);
  void close_after_answers();
  void drain();
  void start_event_stream();
  void watch_for_disconnect();
  void arm_timer(std::chrono::steady_clock::time_point when);
  void on_timer();

  boost::beast::tcp_stream stream_;
  std::shared_ptr<const BridgeShared> shared_;
  std::optional<ConnectionTicket> ticket_;  // released when the connection closes
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point read_deadline_;

  std::deque<Slot> slots_;
  std::uint64_t first_sequence_ = 0;  // sequence of slots_.front()
  std::uint64_t next_sequence_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool no_more_requests_ = false;
  bool closed_ = false;
  bool draining_ = false;  // answers done, sending shut: discarding what still comes in
  std::size_t drained_bytes_ = 0;

  bool streaming_ = false;
  std::deque<EventFrame> events_;
  std::shared_ptr<StreamSink> sink_;
};

}  // namespace brevo::shell::detail
