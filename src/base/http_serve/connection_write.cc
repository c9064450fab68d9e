// Writing answers: made in any order on any thread, written in request order, and the
// connection closed gently once the last is out.
#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/http/write.hpp>

#include "base/http_serve/connection.h"
#include "base/memory/memory_return.h"

namespace brevo::http_serve::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

void Connection::complete(std::uint64_t sequence, http::message_generator response) {
  if (phase_ == Phase::Closed || sequence < first_sequence_) return;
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

void Connection::complete_when_due(std::uint64_t sequence, ResponseSlot::MadeWhenDue make) {
  if (phase_ == Phase::Closed || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  slots_[index].made_when_due = std::move(make);
  write_next();
  read_next();
}

void Connection::add_unwritten(std::size_t bytes) {
  if (bytes == 0) return;
  if (unwritten_bytes_ == 0) clocks_.start(Wait::Unwritten, Clock::now());
  unwritten_bytes_ += bytes;
  std::size_t total = core_->unwritten.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (total > core_->limits.max_unwritten_bytes_total) core_->shed(this);
}

// An answer was taken: the wait for the next one, if any, starts now.
void Connection::remove_unwritten(std::size_t bytes) {
  if (bytes == 0) return;
  unwritten_bytes_ -= bytes;
  core_->unwritten.fetch_sub(bytes, std::memory_order_relaxed);
  if (unwritten_bytes_ == 0) {
    clocks_.stop(Wait::Unwritten);
  } else {
    clocks_.start(Wait::Unwritten, Clock::now());
  }
}

void Connection::write_next() {
  if (phase_ == Phase::Closed || writing_) return;
  if (phase_ == Phase::Streaming) {
    write_frame();
    return;
  }
  if (slots_.empty()) {
    if (core_->stopping) {
      close();  // the server stops: nothing more is owed
      return;
    }
    if (!reads_requests() && !reading_) close_after_answers();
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
  if (ec || phase_ == Phase::Closed) {
    close();
    return;
  }
  const std::size_t written_bytes = slots_.front().bytes;
  remove_unwritten(written_bytes);
  slots_.pop_front();
  ++first_sequence_;
  // A large answer's buffers are freed now that it is written: their memory may go back.
  memory::large_work_ended(written_bytes);
  update_give_way();
  if (!keep_alive) {
    close_after_answers();
    return;
  }
  if (slots_.empty() && reading_) {
    // The client's time to send its next request starts once it is owed nothing; a body read
    // meanwhile has at least its usual time from here.
    const auto now = Clock::now();
    read_deadline_ = phase_ == Phase::Body ? std::max(read_deadline_, now + core_->limits.body_timeout)
                                           : now + core_->limits.request_timeout;
    arm_timer(read_deadline_);
  }
  write_next();
  read_next();
}

// Everything owed is written. Closing with unread bytes in the socket (a refused body, requests
// pipelined after the last) would reset the connection and could destroy the answers on their
// way; so stop sending (the peer sees the end at once), read and discard what the client still
// sends, within a bound of bytes and time, then close.
void Connection::close_after_answers() {
  if (phase_ == Phase::Closed || phase_ == Phase::Draining) return;
  if (core_->stopping) {
    close();
    return;
  }
  phase_ = Phase::Draining;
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
  if (phase_ == Phase::Closed || drained_bytes_ >= core_->limits.max_drained_bytes) {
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

}  // namespace brevo::http_serve::detail
