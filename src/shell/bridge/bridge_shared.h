#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/beast/http/message_generator.hpp>

#include "shell/assets/frontend_files.h"
#include "shell/bridge/bridge_config.h"

namespace brevo::shell::detail {

// What every connection reads; fixed once the server listens.
struct BridgeShared {
  BridgeConfig config;
  FrontendFiles frontend;
  unsigned short port = 0;

  explicit BridgeShared(BridgeConfig c) : config(std::move(c)), frontend(config.frontend) {}
};

// One request's place in its connection's answer queue. Answers may come from any thread, in
// any order; the connection writes them in request order.
class ResponseSlot {
 public:
  virtual ~ResponseSlot() = default;
  virtual void respond(boost::beast::http::message_generator response) = 0;
  // Answers with what `make` gives once every earlier answer on the connection is written, on
  // the connection's thread (see http_serve::ResponseSlot::respond_when_due).
  virtual void respond_when_due(std::function<boost::beast::http::message_generator()> make) = 0;
  // Turns the connection into the event stream (GET /ipc/events).
  virtual void open_event_stream() = 0;
  // The connection is gone: the answer is no longer wanted.
  virtual bool abandoned() const = 0;
};

}  // namespace brevo::shell::detail
