#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/io/unique_fd.h"
#include "mcp/mcp_state.h"

namespace brevo::mcp {

// What the endpoint allows. Agents on this machine are few and talk one request at a time, so
// the bounds sit far above what they use and keep any one of them from starving the page.
struct HttpServerLimits {
  std::size_t max_body_bytes = 2 * 1024 * 1024;
  // Connections open at once. A connection that waits for its answer costs a few KiB, so there
  // are places for far more than agents use; the tool calls' work is bounded by their queue,
  // not by the places. One more takes the place of a connection that may give way (none of
  // whose requests has been admitted, owed no answer, or whose peer has gone), the one quiet
  // the longest and never one whose request bytes have come unread; 503 when there is none.
  std::size_t max_connections = 256;
  // The endpoint has no secret, so an idle connection earns no place near the cap: a request
  // read while this many connections are open is answered with "Connection: close", and its
  // client opens a new connection for the next one (as it would anyway). An agent keeps one or a
  // few (an SDK client one per session).
  std::size_t idle_places = 128;
  // A connection that sends no complete request for this long is closed (idle keep-alive, slow
  // senders).
  std::chrono::milliseconds idle_timeout{60'000};
  // A request's body must arrive within this long of its headers: an agent writes its request
  // whole, at most 2 MiB, which loopback carries in milliseconds.
  std::chrono::milliseconds body_timeout{5'000};
  // Bytes of answers made and not yet taken, over all connections: tool answers are at most a
  // few MiB and an agent reads each at once.
  std::size_t max_unwritten_bytes_total = 64 * 1024 * 1024;
  // An answer the agent does not take within this long closes its connection: answers are at
  // most a few MiB, written to loopback in milliseconds.
  std::chrono::milliseconds write_timeout{30'000};
  // How long shutdown waits for requests in progress before it drops them.
  std::chrono::milliseconds shutdown_grace{5'000};
  std::size_t io_threads = 1;
  // The endpoint's own threads for the tools (they block on the task and transcript stores):
  // at most this many tool calls run at once, the others wait their turn, and none takes a
  // thread the page's commands run on. Only tool calls take one: the protocol's own requests
  // (initialize, ping, notifications, tools/list) are answered without waiting for them.
  std::size_t tool_threads = 2;
  // Calls waiting for a tool thread (or a large body for the reading thread) at most. One more
  // is answered 503 "Server busy: ..." at once, after calls whose caller has gone gave up their
  // places; a call whose caller has gone is not run. Agents call one at a time, so they never
  // fill it; the bound keeps what peers that post and leave can queue (2 MiB each) in check.
  std::size_t max_waiting_calls = 64;
};

// The MCP endpoint over plain HTTP on a listening socket of 127.0.0.1, served until shutdown():
//
//   POST /mcp    a JSON-RPC request: 200 with the answer, 202 empty for a notification;
//                415 (not JSON), 413 (over the body limit), 400 (broken JSON) in plain text,
//                before 403 {"error":"Invalid origin"|"Invalid host"} for a page of another site
//   GET  /mcp    405 {"error":"SSE stream is not supported"}
//   GET  /health 200 {"status":"ok"}
//   other methods on those paths 405, other paths 404, both without a body
//
// Content type and declared length are judged on the headers, before any of the body is read;
// a refused request with an unread body closes the connection after its answer, as does every
// answer to a request that asked to close, every answer given on the headers (/health included)
// to a connection no POST of which has been admitted yet, and the 400 "Failed to buffer the
// request body: ..." to a body that cannot be read (a malformed chunk).
class McpHttpServer {
 public:
  McpHttpServer(io::UniqueFd listener, McpState state, HttpServerLimits limits = {});
  ~McpHttpServer();
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // False once accepting has failed for good (the listener broke): the server no longer serves.
  bool serving() const;
  int listener_fd() const;

  // Stops accepting, closes idle connections, lets requests in progress answer (within the
  // grace time) and joins the I/O and tool threads. Idempotent.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevo::mcp
