#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/http_serve/core.h"
#include "base/http_serve/http_serve.h"

namespace brevo::http_serve::detail {

class Connection;

// One request's place in its connection's answer queue, handed to the handler: what it is given
// goes to the connection's strand, or nowhere once the connection or the server is gone.
class ConnectionSlot : public ResponseSlot {
 public:
  ConnectionSlot(std::weak_ptr<Connection> connection, std::shared_ptr<Core> core, std::uint64_t sequence)
      : connection_(std::move(connection)), core_(std::move(core)), sequence_(sequence) {}

  void respond(boost::beast::http::message_generator response) override;
  void open_stream(Frame head, StreamOpened on_open) override;
  void respond_when_due(MadeWhenDue make) override;
  bool abandoned() const override;

 private:
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<Core> core_;
  std::uint64_t sequence_;
};

// The application's end of one stream. It counts what was pushed and not yet written, frames
// queued on the connection and frames still on their way to its strand alike, so a consumer
// that does not read is dropped once its backlog passes the bound instead of holding ever more
// memory.
class StreamSink : public StreamWriter {
 public:
  StreamSink(std::weak_ptr<Connection> connection, std::shared_ptr<Core> core)
      : connection_(std::move(connection)), core_(std::move(core)) {}

  void push(Frame frame) override;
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

}  // namespace brevo::http_serve::detail
