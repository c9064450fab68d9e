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

// The HTTP bridge between the page and the back end, on 127.0.0.1 (loopback only) at a port the
// system picks. It runs on its own I/O threads from start() until stop() or destruction.
//
//   GET  /?token=T      sets the session cookie and redirects to "/"
//   POST /ipc/{name}    a command call (JSON body, octet-stream bytes, or empty for {}):
//                       200 with the JSON result, 400 with the JSON failure value
//   GET  /ipc/events    server-sent events from the EventHub
//   GET  /asset/{path}  a media file inside the asset scope, with Range support
//   GET  anything else  the embedded front end; files under /assets/ (named by content hash)
//                       are cached as immutable, the pages are "no-cache"
//
// Wire rules, for every HTTP/1.x form (1.0, 1.1, "Connection: close", pipelined requests):
// - Every request read is answered, in request order; the connection then closes if the
//   request asked for it (or the client has sent all it will).
// - Host must be 127.0.0.1:PORT or localhost:PORT, an Origin, when sent, http:// with one of
//   them (else 403); every request but the tokened start URL needs the session cookie or
//   "Authorization: Bearer T", the scheme in any case (else 401). These are checked on the
//   headers, before any of the body is read; a refused request with a body closes the
//   connection after the answer.
// - Bodies larger than max_body_bytes (kMaxCommandBodyBytes) are answered 413 unread, and the
//   connection closes. JSON bodies nested deeper than kMaxJsonDepth or holding more than
//   kMaxJsonItems items are answered 400. Bodies over a few KiB are read as JSON on a command
//   thread, so a slow one never holds the I/O threads.
// - /ipc/{name} takes POST only, /ipc/events GET only, everything else GET and HEAD (405).
// - A connection that owes nothing and has not sent a whole request within request_timeout is
//   closed (idle keep-alive, slow senders), one that has not sent its first request's headers
//   within 10 s too, and one whose body has not come within 10 s of its headers. A refusal on the headers closes a
//   connection none of whose requests has passed them, and a body that cannot be read (a malformed chunk) is answered
//   400 and closes.
// - At most max_connections are open at once; one more closes, to make room, the connection
//   that has been quiet the longest of those none of whose requests has passed the checks, that
//   only wait to close, or whose peer has closed its end; it is answered 503 and closed only
//   when there is none. The page's idle connections keep their places. A peer that resets its
//   connection while its answer is made frees its place at once.
// - One request of a connection is answered at a time; answers made and not taken (at most 64,
//   and reading pauses beyond 8 MiB) wait for a peer that does not read; over all connections,
//   past 256 MiB of them the connection whose answer has waited longest is dropped. A media
//   answer opens its file only when its turn to be written comes.
// - An event stream falling behind by more than event_backlog_bytes or event_backlog_frames is
//   closed; the page reconnects.
// - When the process runs out of descriptors, accepting pauses (50 ms doubling to 1 s) instead
//   of spinning, and repeated accept failures are logged at most once every 10 s with a count.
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
