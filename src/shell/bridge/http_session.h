#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "shell/bridge/bridge_shared.h"

namespace brevo::shell::detail {

// One client connection. Requests are read ahead while earlier answers are still pending
// (pipelining); answers, which may finish in any order on any thread, are written in request
// order. GET /ipc/events turns the connection into an event stream until the client leaves.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<const BridgeShared> shared);

  void start();

  boost::beast::tcp_stream::executor_type executor() { return stream_.get_executor(); }

  // Called on the connection's strand.
  void complete(std::uint64_t sequence, boost::beast::http::message_generator response);
  void mark_event_stream(std::uint64_t sequence);
  void push_event(std::string frame);

 private:
  struct Slot {
    std::optional<boost::beast::http::message_generator> response;
    bool event_stream = false;
  };

  void read_next();
  void on_read(boost::beast::error_code ec);
  void write_next();
  void on_written(boost::beast::error_code ec, bool keep_alive);
  void start_event_stream();
  void watch_for_disconnect();
  void close();

  boost::beast::tcp_stream stream_;
  std::shared_ptr<const BridgeShared> shared_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;

  std::deque<Slot> slots_;
  std::uint64_t first_sequence_ = 0;  // sequence of slots_.front()
  std::uint64_t next_sequence_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool no_more_requests_ = false;
  bool closed_ = false;

  bool streaming_ = false;
  std::deque<std::string> events_;
  std::shared_ptr<EventSink> sink_;
};

}  // namespace brevo::shell::detail
