#include "shell/bridge/http_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "shell/bridge/routes.h"

namespace brevo::shell::detail {

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

// Requests read ahead of their answers; beyond this the connection stops reading for a while.
constexpr std::size_t kMaxPendingAnswers = 64;
// Events queued for a client that does not read; beyond this it is dropped.
constexpr std::size_t kMaxQueuedEvents = 4096;

constexpr std::string_view kEventStreamHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: keep-alive\r\n"
    "\r\n"
    ": connected\n\n";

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
    on_session(session_, liveness_, [sequence = sequence_, held](HttpSession& s) { s.complete(sequence, std::move(*held)); });
  }

  void open_event_stream() override {
    on_session(session_, liveness_, [sequence = sequence_](HttpSession& s) { s.mark_event_stream(sequence); });
  }

 private:
  std::weak_ptr<HttpSession> session_;
  std::shared_ptr<Liveness> liveness_;
  std::uint64_t sequence_;
};

class StreamSink : public EventSink {
 public:
  StreamSink(std::weak_ptr<HttpSession> session, std::shared_ptr<Liveness> liveness)
      : session_(std::move(session)), liveness_(std::move(liveness)) {}

  void deliver(const std::string& frame) override {
    on_session(session_, liveness_, [frame](HttpSession& s) mutable { s.push_event(std::move(frame)); });
  }

 private:
  std::weak_ptr<HttpSession> session_;
  std::shared_ptr<Liveness> liveness_;
};

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, std::shared_ptr<const BridgeShared> shared)
    : stream_(std::move(socket)), shared_(std::move(shared)) {}

void HttpSession::start() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_next(); });
}

void HttpSession::read_next() {
  if (closed_ || reading_ || no_more_requests_ || slots_.size() >= kMaxPendingAnswers) return;
  reading_ = true;
  parser_.emplace();
  parser_->body_limit(shared_->config.max_body_bytes);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpSession::on_read(beast::error_code ec) {
  reading_ = false;
  if (closed_) return;
  if (ec == http::error::end_of_stream) {  // the client sent all it will: finish the answers
    no_more_requests_ = true;
    write_next();
    return;
  }
  if (ec == http::error::body_limit) {
    no_more_requests_ = true;
    std::uint64_t sequence = next_sequence_++;
    slots_.push_back({});
    http::response<http::string_body> response{http::status::payload_too_large, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "request body too large";
    response.keep_alive(false);
    response.prepare_payload();
    complete(sequence, std::move(response));
    return;
  }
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
  sink_ = std::make_shared<StreamSink>(weak_from_this(), shared_->liveness);
  shared_->config.events->subscribe(sink_);
  write_next();
}

void HttpSession::push_event(std::string frame) {
  if (closed_ || !sink_) return;
  if (events_.size() >= kMaxQueuedEvents) {
    close();
    return;
  }
  events_.push_back(std::move(frame));
  write_next();
}

void HttpSession::write_next() {
  if (closed_ || writing_) return;
  if (streaming_) {
    if (events_.empty()) return;
    writing_ = true;
    net::async_write(stream_, net::buffer(events_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       // The client may have left (and close() emptied the queue) while this
                       // write's completion was still waiting for the strand.
                       if (ec || self->closed_) {
                         self->close();
                         return;
                       }
                       self->events_.pop_front();
                       self->write_next();
                     });
    return;
  }
  if (slots_.empty()) {
    if (no_more_requests_ && !reading_) close();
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
  beast::async_write(stream_, std::move(response),
                     [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                       self->on_written(ec, keep_alive);
                     });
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
    close();
    return;
  }
  write_next();
  read_next();
}

void HttpSession::start_event_stream() {
  streaming_ = true;
  slots_.pop_front();
  ++first_sequence_;
  events_.emplace_front(kEventStreamHead);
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
  sink_.reset();
  events_.clear();
  slots_.clear();
}

}  // namespace brevo::shell::detail
