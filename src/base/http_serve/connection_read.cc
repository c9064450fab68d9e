// Reading requests: each head is screened before any of its body, and the next request is read
// only once the answer to the one before is made.
#include <algorithm>

#include <boost/beast/http/read.hpp>

#include "base/http_serve/connection.h"
#include "base/http_serve/connection_slot.h"

namespace brevo::http_serve::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// The answers a connection owes are known in bytes only once they are made: reading one request
// at a time, ahead only of answers already made, bounds what one peer that does not read can make
// the process hold to about max_unwritten_bytes and one answer.
bool Connection::may_read_ahead() const {
  if (slots_.size() >= core_->limits.max_pending_answers || unwritten_bytes_ >= core_->limits.max_unwritten_bytes) {
    return false;
  }
  return std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.made(); });
}

void Connection::end_requests(Phase why) {
  if (reads_requests()) phase_ = why;
}

void Connection::read_next() {
  if (phase_ == Phase::Closed || reading_) return;
  if (!reads_requests() || !may_read_ahead()) {
    if (reads_requests()) phase_ = Phase::Paused;
    await_answer();
    return;
  }
  clocks_.stop(Wait::Answer);
  phase_ = Phase::Head;
  reading_ = true;
  peer_bytes_waiting_ = false;
  read_started_ = Clock::now();
  // A stranger has only a short time for its first headers; later ones get the usual.
  read_deadline_ =
      read_started_ + (next_sequence_ == 0 ? std::min(core_->limits.header_timeout, core_->limits.request_timeout)
                                           : core_->limits.request_timeout);
  if (slots_.empty() && !writing_) arm_timer(read_deadline_);
  // A large body read before leaves a large buffer behind: an idle connection holds a few KiB.
  if (buffer_.size() == 0 && buffer_.capacity() > 16 * 1024) buffer_.shrink_to_fit();
  parser_.emplace();
  // Checked on the headers below, once they have been screened.
  parser_->body_limit(boost::none);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Connection::on_header(beast::error_code ec) {
  if (phase_ == Phase::Closed) return;
  if (phase_ == Phase::Draining) {  // the answers are out; this read was only left pending
    reading_ = false;
    drain();
    return;
  }
  if (ec) {
    reading_ = false;
    if (ec == http::error::end_of_stream) {  // the client sent all it will: finish the answers
      phase_ = Phase::PeerEnded;
      update_give_way();
      write_next();
      return;
    }
    on_unreadable_head(ec);
    return;
  }
  const auto& header = parser_->get().base();
  // A request whose body is still unread cannot be followed by another on this connection, and a
  // stranger gets one answer from the screen: it has shown nothing that earns it a place. Near
  // the cap of a listener without a secret, the connection leaves once answered.
  bool body_pending = !parser_->is_done();
  bool keep_alive = parser_->keep_alive() && !body_pending && core_->keeps_idle();
  if (auto refusal = core_->handler->screen(header, keep_alive && admitted_)) {
    answer_now(std::move(*refusal), keep_alive && admitted_);
    return;
  }
  admitted_ = true;
  quiet_since_ = Clock::now();
  if (may_give_way_) clocks_.start(Wait::GiveWay, quiet_since_);  // quiet since these headers
  update_give_way();
  if (body_pending) {
    // A body comes with its headers: one that trickles holds a place for nothing. Its clock
    // starts with its own headers, however long the connection was idle before them.
    read_deadline_ = quiet_since_ + core_->limits.body_timeout;
    if (slots_.empty() && !writing_) arm_timer(read_deadline_);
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
  phase_ = Phase::Body;
  parser_->body_limit(limit);  // for chunked bodies, whose length shows only as they arrive
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code read_ec, std::size_t) { self->on_read(read_ec); });
}

// A head the parser cannot read gets an answer all the same, unless the socket failed or the
// peer ended in the middle of it: then nobody waits for one.
void Connection::on_unreadable_head(beast::error_code ec) {
  if (ec.category() != http::make_error_code(http::error::bad_value).category() || ec == http::error::partial_message) {
    close();
    return;
  }
  std::string_view field;
  if (ec == http::error::bad_value) {
    // The parser stopped at a field value it cannot read (a control byte in it, say): the buffer
    // starts with that field's line, the header holds the request line and the fields before it.
    std::string_view rest(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    field = rest.substr(0, std::min(rest.find(':'), rest.find('\r')));
  }
  answer_now(core_->handler->unreadable_head(parser_->get().base(), field), false);
}

// Answers the request being read without reading (more of) it.
void Connection::answer_now(http::message_generator response, bool keep_alive) {
  reading_ = false;
  if (!keep_alive || !response.keep_alive()) end_requests(Phase::Ended);
  if (phase_ == Phase::Body) phase_ = Phase::Head;
  std::uint64_t sequence = next_sequence_++;
  slots_.push_back({});
  slots_.back().request_keep_alive = keep_alive;
  update_give_way();
  complete(sequence, std::move(response));
  read_next();
}

void Connection::on_read(beast::error_code ec) {
  if (phase_ == Phase::Closed) return;
  if (phase_ == Phase::Draining) {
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
  phase_ = Phase::Head;
  std::uint64_t sequence = next_sequence_++;
  auto request = parser_->release();
  // Near the cap of a listener without a secret, the answer closes the connection.
  if (!core_->keeps_idle()) request.keep_alive(false);
  slots_.push_back({});
  slots_.back().request_keep_alive = request.keep_alive();
  if (!request.keep_alive() || core_->handler->takes_over(request)) end_requests(Phase::Ended);
  update_give_way();
  core_->handler->handle(std::move(request), std::make_shared<ConnectionSlot>(weak_from_this(), core_, sequence));
  read_next();
}

}  // namespace brevo::http_serve::detail
