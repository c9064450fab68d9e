#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/io/unique_fd.h"
#include "mcp/mcp_state.h"

namespace brevo::mcp {

// Where request handling runs (the tools block on the task and transcript stores), so the
// server's own I/O threads only read and write.
using WorkPoster = std::function<void(std::function<void()>)>;

struct HttpServerLimits {
  std::size_t max_body_bytes = 2 * 1024 * 1024;
  // A connection that sends no complete request for this long is closed (idle keep-alive,
  // slow senders).
  std::chrono::milliseconds idle_timeout{60'000};
  // How long shutdown waits for requests in progress before it drops them.
  std::chrono::milliseconds shutdown_grace{5'000};
  std::size_t io_threads = 2;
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
// a refused request with an unread body closes the connection after its answer.
class McpHttpServer {
 public:
  McpHttpServer(io::UniqueFd listener, McpState state, WorkPoster post, HttpServerLimits limits = {});
  ~McpHttpServer();
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // False once accepting has failed for good (the listener broke): the server no longer serves.
  bool serving() const;
  int listener_fd() const;

  // Stops accepting, closes idle connections, lets requests in progress answer (within the
  // grace time) and joins the I/O threads. Idempotent.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevo::mcp
