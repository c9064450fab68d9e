// A connection's life: its start, its clocks (time-outs), and its end.
#include "base/http_serve/connection.h"

#include <algorithm>

#include <boost/asio/dispatch.hpp>

namespace brevo::http_serve::detail {

namespace beast = boost::beast;
namespace net = boost::asio;

Connection::Connection(net::ip::tcp::socket socket, std::shared_ptr<Core> core)
    : stream_(std::move(socket)), core_(std::move(core)), timer_(stream_.get_executor()) {
  ++core_->open;
}

Connection::~Connection() {
  if (phase_ != Phase::Closed) {
    --core_->open;
    core_->leave(id_);
  }
}

void Connection::start() {
  // A stranger may give way from the start.
  quiet_since_ = Clock::now();
  may_give_way_ = true;
  clocks_.start(Wait::GiveWay, quiet_since_);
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
  if (phase_ == Phase::Closed) return;
  const auto now = Clock::now();
  bool owes_nothing = slots_.empty() && !writing_ && phase_ != Phase::Streaming;
  if ((reading_ || phase_ == Phase::Draining) && owes_nothing) {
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

void Connection::stop_when_idle() {
  if (phase_ == Phase::Closed) return;
  end_requests(Phase::Ended);
  if ((slots_.empty() && !writing_) || phase_ == Phase::Streaming || phase_ == Phase::Draining) close();
}

void Connection::close() {
  if (phase_ == Phase::Closed) return;
  phase_ = Phase::Closed;
  gone_.store(true, std::memory_order_relaxed);
  for (Wait wait : {Wait::GiveWay, Wait::Unwritten, Wait::Answer}) clocks_.stop(wait);
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  timer_.cancel();
  // Give the place back now: the object may live on until its last handler has run.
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
}

// Reset rather than ended: what the peer has not read is discarded at once, the kernel's copy
// of it too, instead of going on being sent to a peer that reads a byte at a time.
void Connection::drop() {
  if (phase_ == Phase::Closed) return;
  beast::error_code ignored;
  stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
  close();
}

}  // namespace brevo::http_serve::detail
