// A stream's answer: from its turn on it owns the connection, and its frames are written as
// they are pushed.
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include "base/http_serve/connection.h"
#include "base/http_serve/connection_slot.h"

namespace brevo::http_serve::detail {

namespace beast = boost::beast;
namespace net = boost::asio;

void Connection::mark_stream(std::uint64_t sequence, Frame head, const ResponseSlot::StreamOpened& on_open) {
  if (phase_ == Phase::Closed || sequence < first_sequence_) return;
  std::size_t index = sequence - first_sequence_;
  if (index >= slots_.size()) return;
  slots_[index].stream = true;
  slots_[index].stream_head = std::move(head);
  // The stream owns the connection from here; opening it before the head goes out means a
  // client that has seen the head gets every later frame.
  end_requests(Phase::Ended);
  sink_ = std::make_shared<StreamSink>(weak_from_this(), core_);
  stream_owner_ = on_open(sink_);
  write_next();
}

void Connection::push_frame(Frame frame) {
  if (phase_ == Phase::Closed || !sink_) return;
  frames_.push_back({std::move(frame), true});
  write_next();
}

void Connection::start_stream(Frame head) {
  phase_ = Phase::Streaming;
  slots_.pop_front();
  ++first_sequence_;
  update_give_way();
  frames_.push_front({std::move(head), false});
  watch_for_disconnect();
  write_next();
}

void Connection::write_frame() {
  if (frames_.empty()) return;
  writing_ = true;
  start_write_clock();
  net::async_write(stream_, net::buffer(*frames_.front().frame),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->writing_ = false;
                     self->write_deadline_.reset();
                     // The client may have left (and close() emptied the queue) while this
                     // write's completion was still waiting for the strand.
                     if (ec || self->phase_ == Phase::Closed) {
                       self->close();
                       return;
                     }
                     Queued& written = self->frames_.front();
                     if (written.counted) self->sink_->sent(written.frame->size());
                     self->frames_.pop_front();
                     self->write_next();
                   });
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

}  // namespace brevo::http_serve::detail
