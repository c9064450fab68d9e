#include "shell/bridge/http_session.h"

#include <algorithm>
#include <atomic>

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "shell/bridge/routes.h"

namespace brevo::shell::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Requests read ahead of their answers; beyond this the connection stops reading for a while.
constexpr std::size_t kMaxPendingAnswers = 64;

const EventFrame& event_stream_head() {
  static const EventFrame head = std::make_shared<const std::string>(
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/event-stream\r\n"
      "Cache-Control: no-cache\r\n"
      "Connection: keep-alive\r\n"
      "\r\n"
      ": connected\n\n");
  return head;
}

// Runs `work` on the session's strand, unless the session or the server is gone already.
template <class Work>
void on_session(const std::weak_ptr<HttpSession>& weak, const std::shared_ptr<Liveness>& liveness, Work work) {
  std::lock_guard lock(liveness->mutex);
  if (!liveness->alive) return;
  auto session = weak.lock();
  if (!session) return;
  net::post(session->executor(), [session, work = std::move(work)]() mutable { work(*session); });
}

class SessionSlot : public ResponseSlot {
 public:
  SessionSlot(std::weak_ptr<HttpSession> session, std::shared_ptr<Liveness> liveness, std::uint64_t sequence)
      : session_(std::move(session)), liveness_(std::move(liveness)), sequence_(sequence) {}

  void respond(http::message_generator response) override {
    auto held = std::make_shared<http::message_generator>(std::move(response));
    on_session(session_, liveness_,
               [sequence = sequence_, held](HttpSession& s) { s.complete(sequence, std::move(*held)); });
  }

  void open_event_stream() override {
    on_session(session_, liveness_, [sequence = sequence_](HttpSession& s) { s.mark_event_stream(sequence); });
  }

 private:
  std::weak_ptr<HttpSession> session_;
  std::shared_ptr<Liveness> liveness_;
  std::uint64_t sequence_;
};

}  // namespace

// The hub's end of one stream. It counts what was delivered and not yet written, frames queued
// on the connection and frames still on their way to its strand alike, so a consumer that does
// not read is dropped once its backlog passes the bound instead of holding ever more memory.
class StreamSink : public EventSink {
 public:
  StreamSink(std::weak_ptr<HttpSession> session, std::shared_ptr<Liveness> liveness, std::size_t max_bytes,
             std::size_t max_frames)
      : session_(std::move(session)), liveness_(std::move(liveness)), max_bytes_(max_bytes), max_frames_(max_frames) {}

  void deliver(const EventFrame& frame) override {
    if (dropped_.load()) return;
    std::size_t bytes = backlog_bytes_ += frame->size();
    std::size_t frames = ++backlog_frames_;
    if (bytes > max_bytes_ || frames > max_frames_) {
      if (!dropped_.exchange(true)) on_session(session_, liveness_, [](HttpSession& s) { s.close(); });
      return;
    }
    on_session(session_, liveness_, [frame](HttpSession& s) mutable { s.push_event(std::move(frame)); });
  }

  // A delivered frame left the backlog (written, or dropped with the connection).
  void sent(std::size_t bytes) {
    backlog_bytes_ -= bytes;
    --backlog_frames_;
  }

 private:
  std::weak_ptr<HttpSession> session_;
  std::shared_ptr<Liveness> liveness_;
  const std::size_t max_bytes_;
  const std::size_t max_frames_;
  std::atomic<std::size_t> backlog_bytes_{0};
  std::atomic<std::size_t> backlog_frames_{0};
  std::atomic<bool> dropped_{false};
};

HttpSession::HttpSession(net::ip::tcp::socket socket, std::shared_ptr<const BridgeShared> shared)
    : stream_(std::move(socket)),
      shared_(std::move(shared)),
      ticket_(std::in_place, shared_->open_connections),
      timer_(stream_.get_executor()) {}

void HttpSession::start() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->arm_timer(Clock::now() + self->shared_->config.request_timeout);
    self->read_next();
  });
}

// The timer is always pending while the connection is open: its wait holds the session, so a
// connection that owes answers but reads nothing (the last request asked to close, or the
// read-ahead bound is reached) stays until it has written them.
void HttpSession::arm_timer(Clock::time_point when) {
  timer_.expires_at(when);
  timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec == net::error::operation_aborted) return;  // re-armed, or closed
    self->on_timer();
  });
}

void HttpSession::on_timer() {
  if (closed_) return;
  const auto timeout = shared_->config.request_timeout;
  bool owes_nothing = slots_.empty() && !writing_ && !streaming_;
  if ((reading_ || draining_) && owes_nothing) {
    if (Clock::now() >= read_deadline_) {
      close();  // idle, or too slow to send its request
      return;
    }
    arm_timer(read_deadline_);
    return;
  }
  // The client waits for us (or streams events): only keep the session alive.
  arm_timer(Clock::now() + timeout);
}

void HttpSession::read_next() {
  if (closed_ || reading_ || no_more_requests_ || slots_.size() >= kMaxPendingAnswers) return;
  reading_ = true;
  read_deadline_ = Clock::now() + shared_->config.request_timeout;
  if (slots_.empty() && !writing_) arm_timer(read_deadline_);
  parser_.emplace();
  // Checked on the headers below, once they have been screened.
  parser_->body_limit(boost::none);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void HttpSession::on_header(beast::error_code ec) {
  if (closed_) return;
  if (draining_) {  // the answers are out; this read was only left pending
    reading_ = false;
    drain();
    return;
  }
  if (ec) {
    reading_ = false;
    if (ec == http::error::end_of_stream) {  // the client sent all it will: finish the answers
      no_more_requests_ = true;
      write_next();
      return;
    }
    close();
    return;
  }
  const auto& header = parser_->get().base();
  // A request whose body is still unread cannot be followed by another on this connection.
  bool body_pending = !parser_->is_done();
  if (auto refusal = screen_request(*shared_, header, parser_->keep_alive() && !body_pending)) {
    answer_now(std::move(*refusal));
    return;
  }
  const std::uint64_t limit = shared_->config.max_body_bytes;
  if (auto length = parser_->content_length(); length && *length > limit) {
    answer_now(plain_answer(http::status::payload_too_large, "request body too large", header.version(), false));
    return;
  }
  if (!body_pending) {
    on_read({});
    return;
  }
  parser_->body_limit(limit);  // for chunked bodies, whose length shows only as they arrive
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code read_ec, std::size_t) { self->on_read(read_ec); });
}

// Answers the request being read without reading (more of) it.
void HttpSession::answer_now(http::message_generator response) {
  reading_ = false;
  if (!response.keep_alive()) no_more_requests_ = true;
  std::uint64_t sequence = next_sequence_++;
  slots_.push_back({});
  complete(sequence, std::move(response));
  read_next();
}

void HttpSession::on_read(beast::error_code ec) {
  if (closed_) return;
  if (draining_) {
    reading_ = false;
    drain();
    return;
  }
  if (ec == http::error::body_limit) {
    answer_now(
        plain_answer(http::status::payload_too_large, "request body too large", parser_->get().version(), false));
    return;
  }
  reading_ = false;
  if (ec) {
    close();
    return;
  }
  std::uint64_t sequence = next_sequence_++;
  slots_.push_back({});
  auto request = parser_->release();
  if (!request.keep_alive()) no_more_requests_ = true;
  // An event stream takes the connection over: read nothing after it.
  std::string_view target = request.target();
  if (request.method() == http::verb::get && target.substr(0, target.find('?')) == "/ipc/events") {
    no_more_requests_ = true;
  }
  route_request(shared_, std::move(request),
                std::make_shared<SessionSlot>(weak_from_this(), shared_->liveness, sequence));
  read_next();
}

void HttpSession::complete(std::uint64_t sequence, http::message_generator response) {
  if (closed_ || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  slots_[index].response.emplace(std::move(response));
  write_next();
}

void HttpSession::mark_event_stream(std::uint64_t sequence) {
  if (closed_ || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  slots_[index].event_stream = true;
  // The stream owns the connection from here; subscribing before the head goes out means a
  // client that has seen the head gets every later event.
  no_more_requests_ = true;
  sink_ = std::make_shared<StreamSink>(weak_from_this(), shared_->liveness, shared_->config.event_backlog_bytes,
                                       shared_->config.event_backlog_frames);
  shared_->config.events->subscribe(sink_);
  write_next();
}

void HttpSession::push_event(EventFrame frame) {
  if (closed_ || !sink_) return;
  events_.push_back(std::move(frame));
  write_next();
}

void HttpSession::write_next() {
  if (closed_ || writing_) return;
  if (streaming_) {
    if (events_.empty()) return;
    writing_ = true;
    net::async_write(stream_, net::buffer(*events_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       // The client may have left (and close() emptied the queue) while this
                       // write's completion was still waiting for the strand.
                       if (ec || self->closed_) {
                         self->close();
                         return;
                       }
                       EventFrame& written = self->events_.front();
                       if (written != event_stream_head()) self->sink_->sent(written->size());
                       self->events_.pop_front();
                       self->write_next();
                     });
    return;
  }
  if (slots_.empty()) {
    if (no_more_requests_ && !reading_) close_after_answers();
    return;
  }
  Slot& front = slots_.front();
  if (front.event_stream) {
    start_event_stream();
    return;
  }
  if (!front.response) return;
  writing_ = true;
  http::message_generator response = std::move(*front.response);
  front.response.reset();
  bool keep_alive = response.keep_alive();
  beast::async_write(
      stream_, std::move(response),
      [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) { self->on_written(ec, keep_alive); });
}

void HttpSession::on_written(beast::error_code ec, bool keep_alive) {
  writing_ = false;
  // A failed read may have closed the connection (and emptied slots_) after this write had
  // already succeeded: there is no front slot left to retire.
  if (ec || closed_) {
    close();
    return;
  }
  slots_.pop_front();
  ++first_sequence_;
  if (!keep_alive) {
    close_after_answers();
    return;
  }
  if (slots_.empty() && reading_) {
    // The client's time to send its next request starts once it is owed nothing.
    read_deadline_ = Clock::now() + shared_->config.request_timeout;
    arm_timer(read_deadline_);
  }
  write_next();
  read_next();
}

// Everything owed is written. Closing with unread bytes in the socket (a refused body, requests
// pipelined after the last) would reset the connection and could destroy the answers on their
// way; so stop sending, read and discard what the client still sends for a while, then close.
void HttpSession::close_after_answers() {
  if (closed_) return;
  draining_ = true;
  no_more_requests_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  if (reading_) return;  // the pending read drains: its completion closes
  read_deadline_ = Clock::now() + shared_->config.request_timeout;
  arm_timer(read_deadline_);
  drain();
}

void HttpSession::drain() {
  constexpr std::size_t kMaxDrainedBytes = 1024 * 1024;
  if (closed_ || drained_bytes_ >= kMaxDrainedBytes) {
    close();
    return;
  }
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) {
      self->close();
      return;
    }
    self->drained_bytes_ += n;
    self->drain();
  });
}

void HttpSession::start_event_stream() {
  streaming_ = true;
  slots_.pop_front();
  ++first_sequence_;
  events_.push_front(event_stream_head());
  watch_for_disconnect();
  write_next();
}

// A stream's client sends nothing more; a read that ends means it went away.
void HttpSession::watch_for_disconnect() {
  stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->close();
      return;
    }
    self->watch_for_disconnect();
  });
}

void HttpSession::close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  timer_.cancel();
  ticket_.reset();
  // Give the memory back now: frames still queued here would otherwise live as long as the
  // session object does.
  sink_.reset();
  std::deque<EventFrame>().swap(events_);
  std::deque<Slot>().swap(slots_);
}

}  // namespace brevo::shell::detail
