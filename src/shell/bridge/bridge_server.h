#pragma once

#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge/bridge_config.h"

namespace brevo::shell {

namespace detail {
struct BridgeShared;
}

// The HTTP bridge between the page and the back end, on 127.0.0.1 at a port the system picks.
// It runs on its own I/O threads from start() until stop() or destruction.
//
//   GET  /?token=T      sets the session cookie and redirects to "/"
//   POST /ipc/{name}    a command call (JSON body, octet-stream bytes, or empty for {})
//   GET  /ipc/events    server-sent events from the EventHub
//   GET  /asset/{path}  a media file inside the asset scope, with Range support
//   GET  anything else  the embedded front end
class BridgeServer {
 public:
  static std::expected<std::unique_ptr<BridgeServer>, std::string> start(BridgeConfig config);

  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  unsigned short port() const;
  // The page's start address, token included: http://127.0.0.1:PORT/?token=T
  std::string start_url() const;

  // Stops accepting, closes every connection and joins the I/O threads; later answers of
  // still-running commands are dropped. Idempotent.
  void stop();

 private:
  struct Impl;
  explicit BridgeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevo::shell
