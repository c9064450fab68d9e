// Which connections may give way to a newcomer, and the watch for a peer that leaves while its
// answer is being made.
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/http_serve/connection.h"

namespace brevo::http_serve::detail {

namespace beast = boost::beast;
namespace net = boost::asio;

// A stranger, a connection that only waits to close, and one whose peer has sent all it will may
// always give way; where idle places are bounded, so may one that is owed nothing. The quiet
// time starts when it becomes one that may.
void Connection::update_give_way() {
  bool may =
      !admitted_ || phase_ == Phase::Draining || phase_ == Phase::PeerEnded || (core_->limits.idle_places && !owes());
  if (phase_ == Phase::Closed) may = false;
  if (may == may_give_way_) return;
  may_give_way_ = may;
  if (may) {
    quiet_since_ = Clock::now();
    clocks_.start(Wait::GiveWay, quiet_since_);
  } else {
    clocks_.stop(Wait::GiveWay);
  }
}

// Request bytes that have come and are not read yet: a request on its way, which closing now
// would cut. A stranger's partial head, read already, is no such thing: a real client sends its
// head whole.
bool Connection::has_unread_bytes() {
  if (!reads_requests()) return false;
  if (admitted_ && buffer_.size() > 0) return true;
  int waiting = 0;
  return ::ioctl(stream_.socket().native_handle(), FIONREAD, &waiting) == 0 && waiting > 0;
}

void Connection::give_way() {
  if (phase_ == Phase::Closed || !may_give_way_) return;
  if (has_unread_bytes()) {
    clocks_.start(Wait::GiveWay, quiet_since_);  // claimed no more: its request is owed its answer
    return;
  }
  close();
}

void Connection::await_answer() {
  if (phase_ == Phase::Closed || phase_ == Phase::Draining || phase_ == Phase::Streaming ||
      phase_ == Phase::PeerEnded || watching_ || peer_bytes_waiting_ || clocks_.running(Wait::Answer)) {
    return;
  }
  clocks_.start(Wait::Answer, Clock::now());
  core_->want_sweep();
}

// While no request is read (its answer is being made, or waits for the peer), a peer that resets
// the connection is dropped at once and one that closes it (or half closes: it cannot be told
// apart) may give way, instead of holding a place until an answer nobody reads is made.
void Connection::watch_peer() {
  if (phase_ == Phase::Closed || phase_ == Phase::Draining || phase_ == Phase::Streaming ||
      phase_ == Phase::PeerEnded || watching_ || reading_ || peer_bytes_waiting_) {
    return;
  }
  watching_ = true;
  stream_.socket().async_wait(net::ip::tcp::socket::wait_read,
                              [self = shared_from_this()](beast::error_code ec) { self->on_peer_readable(ec); });
}

void Connection::on_peer_readable(beast::error_code ec) {
  watching_ = false;
  // A read started meanwhile sees for itself what came; a stream and a drain read on their own.
  if (phase_ == Phase::Closed || phase_ == Phase::Draining || phase_ == Phase::Streaming || reading_ ||
      ec == net::error::operation_aborted) {
    return;
  }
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
  phase_ = Phase::PeerEnded;
  update_give_way();
}

}  // namespace brevo::http_serve::detail
