#include "base/http_serve/connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace brevo::http_serve::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;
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

// The one quiet the longest first: a stranger that came just now, or an agent that has just sent
// its headers, may be a real client whose request is on its way; the quietest has had the
// longest to send one. Only when the listener is full, so the scan costs nothing in between.
bool Core::make_room() {
  std::vector<std::shared_ptr<Connection>> seen;  // let go after the lock: a last owner leaves()
  std::lock_guard lock(connections_mutex);
  seen.reserve(connections.size());
  std::shared_ptr<Connection> quietest;
  for (const auto& [id, weak] : connections) {
    auto connection = seen.emplace_back(weak.lock());
    if (!connection || !connection->may_give_way() || connection->claimed()) continue;
    if (!quietest || connection->quiet_since() < quietest->quiet_since()) quietest = std::move(connection);
  }
  if (!quietest || !quietest->claim()) return false;
  net::post(quietest->executor(), [quietest] { quietest->give_way(); });
  return true;
}

void Core::shed(const Connection* answered) {
  std::vector<std::shared_ptr<Connection>> seen;
  std::lock_guard lock(connections_mutex);
  seen.reserve(connections.size());
  std::shared_ptr<Connection> slowest;
  Clock::rep slowest_since = 0;
  for (const auto& [id, weak] : connections) {
    auto connection = seen.emplace_back(weak.lock());
    if (!connection || connection.get() == answered || connection->claimed()) continue;
    auto since = connection->waiting_since();
    if (!since || (slowest && *since >= slowest_since)) continue;
    slowest = std::move(connection);
    slowest_since = *since;
  }
  if (!slowest || !slowest->claim()) return;
  net::post(slowest->executor(), [slowest] { slowest->drop(); });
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
  const auto due = (Clock::now() - kWatchPeerAfter).time_since_epoch().count();
  bool more = false;
  std::vector<std::shared_ptr<Connection>> seen;
  {
    std::lock_guard lock(connections_mutex);
    seen.reserve(connections.size());
    for (const auto& [id, weak] : connections) {
      auto connection = seen.emplace_back(weak.lock());
      if (!connection) continue;
      auto since = connection->awaiting_since();
      if (since == Connection::kNotWaiting) continue;
      if (since > due) {
        more = true;
      } else if (connection->claim_watch(since)) {
        net::post(connection->executor(), [connection] { connection->watch_peer(); });
      }
    }
  }
  if (more) want_sweep();
}

namespace {

// Runs `work` on the connection's strand, unless the connection or the server is gone already.
template <class Work>
void on_connection(const std::weak_ptr<Connection>& weak, const std::shared_ptr<Core>& core, Work work) {
  std::lock_guard lock(core->liveness_mutex);
  if (!core->alive) return;
  auto connection = weak.lock();
  if (!connection) return;
  net::post(connection->executor(), [connection, work = std::move(work)]() mutable { work(*connection); });
}

class ConnectionSlot : public ResponseSlot {
 public:
  ConnectionSlot(std::weak_ptr<Connection> connection, std::shared_ptr<Core> core, std::uint64_t sequence)
      : connection_(std::move(connection)), core_(std::move(core)), sequence_(sequence) {}

  void respond(http::message_generator response) override {
    auto held = std::make_shared<http::message_generator>(std::move(response));
    on_connection(connection_, core_,
                  [sequence = sequence_, held](Connection& c) { c.complete(sequence, std::move(*held)); });
  }

  void open_stream(Frame head, StreamOpened on_open) override {
    on_connection(connection_, core_,
                  [sequence = sequence_, head = std::move(head), on_open = std::move(on_open)](Connection& c) mutable {
                    c.mark_stream(sequence, std::move(head), on_open);
                  });
  }

  void respond_when_due(MadeWhenDue make) override {
    on_connection(connection_, core_, [sequence = sequence_, make = std::move(make)](Connection& c) mutable {
      c.complete_when_due(sequence, std::move(make));
    });
  }

  bool abandoned() const override {
    auto connection = connection_.lock();
    return !connection || connection->gone();
  }

 private:
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<Core> core_;
  std::uint64_t sequence_;
};

}  // namespace

// The application's end of one stream. It counts what was pushed and not yet written, frames
// queued on the connection and frames still on their way to its strand alike, so a consumer
// that does not read is dropped once its backlog passes the bound instead of holding ever more
// memory.
class StreamSink : public StreamWriter {
 public:
  StreamSink(std::weak_ptr<Connection> connection, std::shared_ptr<Core> core)
      : connection_(std::move(connection)), core_(std::move(core)) {}

  void push(Frame frame) override {
    if (dropped_.load()) return;
    std::size_t bytes = backlog_bytes_ += frame->size();
    std::size_t frames = ++backlog_frames_;
    if (bytes > core_->limits.stream_backlog_bytes || frames > core_->limits.stream_backlog_frames) {
      if (!dropped_.exchange(true)) on_connection(connection_, core_, [](Connection& c) { c.close(); });
      return;
    }
    on_connection(connection_, core_, [frame](Connection& c) mutable { c.push_frame(std::move(frame)); });
  }

  // A pushed frame left the backlog (written, or dropped with the connection).
  void sent(std::size_t bytes) {
    backlog_bytes_ -= bytes;
    --backlog_frames_;
  }

 private:
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<Core> core_;
  std::atomic<std::size_t> backlog_bytes_{0};
  std::atomic<std::size_t> backlog_frames_{0};
  std::atomic<bool> dropped_{false};
};

Connection::Connection(net::ip::tcp::socket socket, std::shared_ptr<Core> core)
    : stream_(std::move(socket)), core_(std::move(core)), timer_(stream_.get_executor()) {
  ++core_->open;
}

Connection::~Connection() {
  if (counted_) {
    --core_->open;
    core_->leave(id_);
  }
}

void Connection::start() {
  quiet_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  id_ = core_->enter(weak_from_this());
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->arm_timer(Clock::now() + self->core_->limits.request_timeout);
    self->read_next();
  });
}

// The timer is always pending while the connection is open: its wait holds the connection, so
// one that owes answers but reads nothing (the last request asked to close, or the read-ahead
// bound is reached) stays until it has written them.
void Connection::arm_timer(Clock::time_point when) {
  timer_.expires_at(when);
  timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec == net::error::operation_aborted) return;  // re-armed, or closed
    self->on_timer();
  });
}

void Connection::on_timer() {
  if (closed_) return;
  const auto now = Clock::now();
  bool owes_nothing = slots_.empty() && !writing_ && !streaming_;
  if ((reading_ || draining_) && owes_nothing) {
    if (now >= read_deadline_) {
      close();  // idle, too slow to send its request, or to take its leave
      return;
    }
    arm_timer(read_deadline_);
    return;
  }
  if (writing_ && write_deadline_) {
    if (now >= *write_deadline_) {
      close();  // the peer does not read what it is owed
      return;
    }
    arm_timer(std::min(*write_deadline_, now + core_->limits.request_timeout));
    return;
  }
  // The client waits for us (or streams): only keep the connection alive.
  arm_timer(now + core_->limits.request_timeout);
}

void Connection::start_write_clock() {
  if (!core_->limits.write_timeout) return;
  write_deadline_ = Clock::now() + *core_->limits.write_timeout;
  if (timer_.expiry() > *write_deadline_) arm_timer(*write_deadline_);
}

// The answers a connection owes are known in bytes only once they are made: reading one request
// at a time, ahead only of answers already made, bounds what one peer that does not read can make
// the process hold to about max_unwritten_bytes and one answer.
bool Connection::may_read_ahead() const {
  if (slots_.size() >= core_->limits.max_pending_answers || unwritten_bytes_ >= core_->limits.max_unwritten_bytes) {
    return false;
  }
  return std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.made(); });
}

void Connection::read_next() {
  if (closed_ || reading_) return;
  if (no_more_requests_ || !may_read_ahead()) {
    await_answer();
    return;
  }
  awaiting_since_.store(kNotWaiting, std::memory_order_relaxed);
  reading_ = true;
  peer_bytes_waiting_ = false;
  read_started_ = Clock::now();
  // A stranger has only a short time for its first headers; the whole request gets the usual.
  read_deadline_ =
      read_started_ + (next_sequence_ == 0 ? std::min(core_->limits.header_timeout, core_->limits.request_timeout)
                                           : core_->limits.request_timeout);
  if (slots_.empty() && !writing_) arm_timer(read_deadline_);
  parser_.emplace();
  // Checked on the headers below, once they have been screened.
  parser_->body_limit(boost::none);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Connection::on_header(beast::error_code ec) {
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
      peer_done_ = true;
      update_give_way();
      write_next();
      return;
    }
    if (ec == http::error::bad_value) {
      // The parser stopped at a field value it cannot read (a control byte in it, say): the buffer
      // starts with that field's line, the header holds the request line and the fields before it.
      std::string_view rest(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      std::string_view field = rest.substr(0, rest.find(':'));
      if (auto answer = core_->handler->unreadable_field(parser_->get().base(), field)) {
        answer_now(std::move(*answer), false);
        return;
      }
    }
    close();
    return;
  }
  const auto& header = parser_->get().base();
  // A request whose body is still unread cannot be followed by another on this connection, and a
  // stranger gets one answer from the screen: it has shown nothing that earns it a slot.
  bool body_pending = !parser_->is_done();
  bool keep_alive = parser_->keep_alive() && !body_pending;
  if (auto refusal = core_->handler->screen(header, keep_alive && admitted_)) {
    answer_now(std::move(*refusal), keep_alive && admitted_);
    return;
  }
  admitted_ = true;
  const auto now = Clock::now();
  quiet_since_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  update_give_way();
  read_deadline_ = read_started_ + core_->limits.request_timeout;
  if (body_pending) {
    // A body comes with its headers: one that trickles holds a place for nothing.
    read_deadline_ = std::min(read_deadline_, now + core_->limits.body_timeout);
    if (slots_.empty() && !writing_ && read_deadline_ < timer_.expiry()) arm_timer(read_deadline_);
  }
  const std::uint64_t limit = core_->limits.max_body_bytes;
  if (auto length = parser_->content_length(); length && *length > limit) {
    answer_now(core_->handler->too_large(header.version()), false);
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
void Connection::answer_now(http::message_generator response, bool keep_alive) {
  reading_ = false;
  if (!keep_alive || !response.keep_alive()) no_more_requests_ = true;
  std::uint64_t sequence = next_sequence_++;
  slots_.push_back({});
  slots_.back().request_keep_alive = keep_alive;
  update_give_way();
  complete(sequence, std::move(response));
  read_next();
}

void Connection::on_read(beast::error_code ec) {
  if (closed_) return;
  if (draining_) {
    reading_ = false;
    drain();
    return;
  }
  if (ec == http::error::body_limit) {
    answer_now(core_->handler->too_large(parser_->get().version()), false);
    return;
  }
  // A body the parser rejects (a malformed chunk): the peer is told why rather than cut off.
  // The other errors are the socket's: nobody is left to tell.
  if (ec && ec.category() == http::make_error_code(http::error::bad_chunk).category()) {
    answer_now(core_->handler->unreadable_body(parser_->get().version(), ec.message()), false);
    return;
  }
  reading_ = false;
  if (ec) {
    close();
    return;
  }
  std::uint64_t sequence = next_sequence_++;
  auto request = parser_->release();
  slots_.push_back({});
  slots_.back().request_keep_alive = request.keep_alive();
  if (!request.keep_alive() || core_->handler->takes_over(request)) no_more_requests_ = true;
  update_give_way();
  core_->handler->handle(std::move(request), std::make_shared<ConnectionSlot>(weak_from_this(), core_, sequence));
  read_next();
}

void Connection::complete(std::uint64_t sequence, http::message_generator response) {
  if (closed_ || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  Slot& slot = slots_[index];
  if (slot.made()) return;  // answered once already
  // The first buffers the answer gives are its head and its whole body when that is in memory
  // (an answer that reads from elsewhere gives one piece); asking again before any is written
  // gives the same buffers.
  beast::error_code ec;
  slot.bytes = beast::buffer_bytes(response.prepare(ec));
  slot.response.emplace(std::move(response));
  add_unwritten(slot.bytes);
  write_next();
  read_next();
}

void Connection::add_unwritten(std::size_t bytes) {
  if (bytes == 0) return;
  if (unwritten_bytes_ == 0) waiting_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  unwritten_bytes_ += bytes;
  std::size_t total = core_->unwritten.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (total > core_->limits.max_unwritten_bytes_total) core_->shed(this);
}

// An answer was taken: the wait for the next one, if any, starts now.
void Connection::remove_unwritten(std::size_t bytes) {
  if (bytes == 0) return;
  unwritten_bytes_ -= bytes;
  core_->unwritten.fetch_sub(bytes, std::memory_order_relaxed);
  waiting_since_.store(unwritten_bytes_ == 0 ? kNotWaiting : Clock::now().time_since_epoch().count(),
                       std::memory_order_relaxed);
}

void Connection::complete_when_due(std::uint64_t sequence, ResponseSlot::MadeWhenDue make) {
  if (closed_ || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  slots_[index].made_when_due = std::move(make);
  write_next();
  read_next();
}

void Connection::mark_stream(std::uint64_t sequence, Frame head, const ResponseSlot::StreamOpened& on_open) {
  if (closed_ || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  slots_[index].stream = true;
  slots_[index].stream_head = std::move(head);
  // The stream owns the connection from here; opening it before the head goes out means a
  // client that has seen the head gets every later frame.
  no_more_requests_ = true;
  sink_ = std::make_shared<StreamSink>(weak_from_this(), core_);
  stream_owner_ = on_open(sink_);
  write_next();
}

void Connection::push_frame(Frame frame) {
  if (closed_ || !sink_) return;
  frames_.push_back({std::move(frame), true});
  write_next();
}

void Connection::write_next() {
  if (closed_ || writing_) return;
  if (streaming_) {
    if (frames_.empty()) return;
    writing_ = true;
    start_write_clock();
    net::async_write(stream_, net::buffer(*frames_.front().frame),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       self->write_deadline_.reset();
                       // The client may have left (and close() emptied the queue) while this
                       // write's completion was still waiting for the strand.
                       if (ec || self->closed_) {
                         self->close();
                         return;
                       }
                       Queued& written = self->frames_.front();
                       if (written.counted) self->sink_->sent(written.frame->size());
                       self->frames_.pop_front();
                       self->write_next();
                     });
    return;
  }
  if (slots_.empty()) {
    if (stopping_) {
      close();  // the server stops: nothing more is owed
      return;
    }
    if (no_more_requests_ && !reading_) close_after_answers();
    return;
  }
  Slot& front = slots_.front();
  if (front.stream) {
    start_stream(std::move(front.stream_head));
    return;
  }
  if (!front.response && front.made_when_due) {
    front.response.emplace(front.made_when_due());
    front.made_when_due = nullptr;
  }
  if (!front.response) return;
  writing_ = true;
  http::message_generator response = std::move(*front.response);
  front.response.reset();
  // "Connection: close" from the client holds whatever the answer says.
  bool keep_alive = response.keep_alive() && front.request_keep_alive;
  start_write_clock();
  beast::async_write(
      stream_, std::move(response),
      [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) { self->on_written(ec, keep_alive); });
}

void Connection::on_written(beast::error_code ec, bool keep_alive) {
  writing_ = false;
  write_deadline_.reset();
  // A failed read may have closed the connection (and emptied slots_) after this write had
  // already succeeded: there is no front slot left to retire.
  if (ec || closed_) {
    close();
    return;
  }
  remove_unwritten(slots_.front().bytes);
  slots_.pop_front();
  ++first_sequence_;
  update_give_way();
  if (!keep_alive) {
    close_after_answers();
    return;
  }
  if (slots_.empty() && reading_) {
    // The client's time to send its next request starts once it is owed nothing.
    read_deadline_ = Clock::now() + core_->limits.request_timeout;
    arm_timer(read_deadline_);
  }
  write_next();
  read_next();
}

void Connection::stop_when_idle() {
  if (closed_) return;
  stopping_ = true;
  no_more_requests_ = true;
  if ((slots_.empty() && !writing_) || streaming_ || draining_) close();
}

// Everything owed is written. Closing with unread bytes in the socket (a refused body, requests
// pipelined after the last) would reset the connection and could destroy the answers on their
// way; so stop sending (the peer sees the end at once), read and discard what the client still
// sends, within a bound of bytes and time, then close.
void Connection::close_after_answers() {
  if (closed_) return;
  if (stopping_) {
    close();
    return;
  }
  draining_ = true;
  no_more_requests_ = true;
  update_give_way();
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  read_deadline_ =
      std::min(reading_ ? read_deadline_ : Clock::time_point::max(), Clock::now() + core_->limits.drain_timeout);
  arm_timer(read_deadline_);
  if (reading_) return;  // the pending read drains: its completion closes
  drain();
}

void Connection::drain() {
  if (closed_ || drained_bytes_ >= core_->limits.max_drained_bytes) {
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

void Connection::start_stream(Frame head) {
  streaming_ = true;
  slots_.pop_front();
  ++first_sequence_;
  update_give_way();
  frames_.push_front({std::move(head), false});
  watch_for_disconnect();
  write_next();
}

// A stream's client sends nothing more; a read that ends means it went away.
void Connection::watch_for_disconnect() {
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->close();
      return;
    }
    self->watch_for_disconnect();
  });
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  gone_.store(true, std::memory_order_relaxed);
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  timer_.cancel();
  // Give the slot back now: the object may live on until its last handler has run.
  counted_ = false;
  --core_->open;
  core_->leave(id_);
  // Give the memory back now: frames still queued here would otherwise live as long as the
  // connection object does.
  sink_.reset();
  stream_owner_.reset();
  std::deque<Queued>().swap(frames_);
  std::deque<Slot>().swap(slots_);
  core_->unwritten.fetch_sub(unwritten_bytes_, std::memory_order_relaxed);
  unwritten_bytes_ = 0;
  waiting_since_.store(kNotWaiting, std::memory_order_relaxed);
}

// Reset rather than ended: what the peer has not read is discarded at once, the kernel's copy
// of it too, instead of going on being sent to a peer that reads a byte at a time.
void Connection::drop() {
  if (closed_) return;
  beast::error_code ignored;
  stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
  close();
}

void Connection::give_way() {
  if (closed_) return;
  if (!gives_way_.load(std::memory_order_relaxed)) {
    claimed_ = false;  // a request came in meanwhile: it is owed its answer
    return;
  }
  close();
}

// A stranger, a connection that only waits to close, and one whose peer has sent all it will may
// always give way; where idle_gives_way is set, so may one that is owed nothing. The quiet time
// starts when it becomes one that may.
void Connection::update_give_way() {
  bool owes = !slots_.empty() || writing_ || streaming_;
  bool may = !admitted_ || draining_ || peer_done_ || (core_->limits.idle_gives_way && !owes);
  if (may == gives_way_.load(std::memory_order_relaxed)) return;
  if (may) quiet_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  gives_way_.store(may, std::memory_order_relaxed);
}

void Connection::await_answer() {
  if (closed_ || watching_ || draining_ || streaming_ || peer_done_ || peer_bytes_waiting_) return;
  if (awaiting_since_.load(std::memory_order_relaxed) != kNotWaiting) return;
  awaiting_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  core_->want_sweep();
}

// While no request is read (its answer is being made, or waits for the peer), a peer that resets
// the connection is dropped at once and one that closes it (or half closes: it cannot be told
// apart) may give way, instead of holding a place until an answer nobody reads is made.
void Connection::watch_peer() {
  if (closed_ || watching_ || reading_ || draining_ || streaming_ || peer_done_ || peer_bytes_waiting_) return;
  watching_ = true;
  stream_.socket().async_wait(net::ip::tcp::socket::wait_read,
                              [self = shared_from_this()](beast::error_code ec) { self->on_peer_readable(ec); });
}

void Connection::on_peer_readable(beast::error_code ec) {
  watching_ = false;
  // A read started meanwhile sees for itself what came; a stream and a drain read on their own.
  if (closed_ || reading_ || draining_ || streaming_ || ec == net::error::operation_aborted) return;
  if (ec) {
    close();
    return;
  }
  char byte = 0;
  ssize_t n = ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    watch_peer();
    return;
  }
  if (n < 0) {  // reset: nobody is left to answer
    close();
    return;
  }
  // The socket stays readable from here: watching again would only spin.
  peer_bytes_waiting_ = true;
  if (n > 0 || buffer_.size() > 0) return;  // requests wait to be read; a read finds the end
  peer_done_ = true;
  no_more_requests_ = true;
  update_give_way();
}

}  // namespace brevo::http_serve::detail
