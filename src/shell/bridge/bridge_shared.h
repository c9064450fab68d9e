#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include <boost/beast/http/message_generator.hpp>

#include "shell/assets/frontend_files.h"
#include "shell/bridge/bridge_config.h"

namespace brevo::shell::detail {

// Cleared when the server stops: answers that arrive later from other threads are dropped
// instead of touching a torn-down I/O context.
struct Liveness {
  std::mutex mutex;
  bool alive = true;
};

// Counts one open connection against the server's cap for as long as it lives.
class ConnectionTicket {
 public:
  explicit ConnectionTicket(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) { ++*open_; }
  ~ConnectionTicket() { --*open_; }
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

// What every connection reads; fixed once the server listens.
struct BridgeShared {
  BridgeConfig config;
  FrontendFiles frontend;
  unsigned short port = 0;
  std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
  // Connections open now (accepted and not yet closed).
  std::shared_ptr<std::atomic<std::size_t>> open_connections = std::make_shared<std::atomic<std::size_t>>(0);

  explicit BridgeShared(BridgeConfig c) : config(std::move(c)), frontend(config.frontend) {}
};

// One request's place in its connection's answer queue. Answers may come from any thread, in
// any order; the connection writes them in request order.
class ResponseSlot {
 public:
  virtual ~ResponseSlot() = default;
  virtual void respond(boost::beast::http::message_generator response) = 0;
  // Turns the connection into the event stream (GET /ipc/events).
  virtual void open_event_stream() = 0;
};

}  // namespace brevo::shell::detail
