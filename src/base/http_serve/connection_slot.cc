/*
 * Carries answers and stream frames from the calling thread to the connection's strand. Both
 * classes hold the connection weakly and post through one helper, so a late answer is discarded
 * rather than keeping a closed connection alive. The sequence number tells the strand which queued
 * request an answer belongs to.
 */
#include "base/http_serve/connection_slot.h"

#include <boost/asio/post.hpp>

#include "base/http_serve/connection.h"

namespace brevo::http_serve::detail {

namespace http = boost::beast::http;

namespace {

// Runs `work` on the connection's strand, unless the connection or the server is gone already.
template <class Work>
void on_connection(const std::weak_ptr<Connection>& weak, const std::shared_ptr<Core>& core, Work work) {
  // Held until the post is done, so the stop cannot clear `alive` between the check and the post.
  std::shared_lock lock(core->liveness_mutex);
  if (!core->alive) return;
  auto connection = weak.lock();
  if (!connection) return;
  // Posting never runs `work` inside the caller, and the captured pointer keeps the connection
  // alive until it has run.
  boost::asio::post(connection->executor(), [connection, work = std::move(work)]() mutable { work(*connection); });
}

}  // namespace

void ConnectionSlot::respond(http::message_generator response) {
  auto held = std::make_shared<http::message_generator>(std::move(response));
  on_connection(connection_, core_,
                [sequence = sequence_, held](Connection& c) { c.complete(sequence, std::move(*held)); });
}

void ConnectionSlot::open_stream(Frame head, StreamOpened on_open) {
  on_connection(connection_, core_,
                [sequence = sequence_, head = std::move(head), on_open = std::move(on_open)](Connection& c) mutable {
                  c.mark_stream(sequence, std::move(head), on_open);
                });
}

void ConnectionSlot::respond_when_due(MadeWhenDue make) {
  on_connection(connection_, core_, [sequence = sequence_, make = std::move(make)](Connection& c) mutable {
    c.complete_when_due(sequence, std::move(make));
  });
}

bool ConnectionSlot::abandoned() const {
  auto connection = connection_.lock();
  return !connection || connection->gone();
}

void StreamSink::push(Frame frame) {
  if (dropped_.load()) return;
  // Counted before posting, so frames still in transit weigh too.
  std::size_t bytes = backlog_bytes_ += frame->size();
  std::size_t frames = ++backlog_frames_;
  // With a limit of 4096 frames, the 4097th unwritten one drops the stream.
  if (bytes > core_->limits.stream_backlog_bytes || frames > core_->limits.stream_backlog_frames) {
    // Of several pushes passing the bound together, only the first posts the close.
    if (!dropped_.exchange(true)) on_connection(connection_, core_, [](Connection& c) { c.close(); });
    return;
  }
  on_connection(connection_, core_, [frame](Connection& c) mutable { c.push_frame(std::move(frame)); });
}

}  // namespace brevo::http_serve::detail
