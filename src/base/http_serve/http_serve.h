#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include "base/io/unique_fd.h"

// The hardened HTTP/1.x serving layer the program's local listeners share (the page's bridge and
// the agents' endpoint): the sockets, limits and time-outs live here, the routes and checks with
// each listener's Handler.
namespace brevo::http_serve {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using RequestHeader = boost::beast::http::request_header<>;
// Bytes of an answer that streams (server-sent events), shared by every stream they go to.
using Frame = std::shared_ptr<const std::string>;

// What one listener allows. Every bound holds for each connection on its own; together they cap
// what peers on this machine can make the process hold: at most max_connections sockets, each
// with one request of at most max_body_bytes being answered and at most max_pending_answers
// answers of about max_unwritten_bytes waiting to be written.
//
// A connection is a stranger until one of its requests passes the handler's screen: every
// answer the screen gives a stranger closes it. When the listener is full, a newcomer takes the
// place of a connection that may give way: a stranger, one that owes nothing more and only waits
// to close, one whose peer has sent all it will, and, where idle_places is set, one owed no
// answer (idle, or still sending a request's body). The one quiet the longest goes first, and
// never one with request bytes that arrived and are not read yet: nothing is closed under a
// request on its way.
struct ServeLimits {
  std::size_t io_threads = 2;
  // Connections open at once. One more closes the connection that may give way and has been
  // quiet the longest (since it came, was last answered, or last sent a request's headers) to
  // make room; when there is none it is answered 503 "too many connections" and closed.
  std::size_t max_connections = 64;
  // For a listener any local process may use without a secret: an idle keep-alive connection
  // holds a place only while fewer than this many connections are open. A request read when as
  // many or more are open is answered with "Connection: close", so near the cap its connection
  // leaves once answered instead of being kept only to be closed later, perhaps under its next
  // request. Connections owed no answer also give way when the listener is full. Unset where
  // clients prove themselves with a secret and their idle connections must stay (the page's).
  std::optional<std::size_t> idle_places;
  // The largest request body read; a longer one is answered with Handler::too_large unread and
  // the connection closes.
  std::uint64_t max_body_bytes = 2 * 1024 * 1024;
  // Requests read ahead of their answers on one connection (pipelining); beyond it the
  // connection stops reading until an answer is written. The next request is read only once the
  // answer to the one before is made, so what a connection holds is known in bytes.
  std::size_t max_pending_answers = 1;
  // Bytes of made answers one connection may hold unwritten; while it holds more (a peer that
  // does not read), reading its next requests pauses until they drain.
  std::size_t max_unwritten_bytes = 4 * 1024 * 1024;
  // Bytes of made answers all connections of the listener together may hold unwritten. Past it,
  // the connection (other than the one just answered) whose answer has waited longest for its
  // peer to take it is dropped, so many peers that read slowly cannot hold a large answer each.
  std::size_t max_unwritten_bytes_total = 256 * 1024 * 1024;
  // How long a connection that owes nothing may take to send its next request, header and body
  // together: closes idle connections and those that trickle bytes to hold a slot.
  std::chrono::milliseconds request_timeout{30'000};
  // How long a new connection may take to send its first request's headers: a real client sends
  // them as soon as it connects.
  std::chrono::milliseconds header_timeout{10'000};
  // How long a request's body may take to arrive once its headers were admitted, when nothing is
  // owed on the connection: a real client sends the body with its headers.
  std::chrono::milliseconds body_timeout{10'000};
  // How long one answer (or one frame of a stream) may take to be written before the peer that
  // does not read it is dropped; nullopt waits for as long as the peer keeps the socket open.
  std::optional<std::chrono::milliseconds> write_timeout;
  // After the last answer of a connection: what of a refused body or of later requests is still
  // read and discarded, at most this much for at most this long, so the close does not reset
  // the answer away.
  std::size_t max_drained_bytes = 1024 * 1024;
  std::chrono::milliseconds drain_timeout{5'000};
  // How far one stream may fall behind (bytes or frames delivered and not yet written) before
  // it is dropped.
  std::size_t stream_backlog_bytes = 32 * 1024 * 1024;
  std::size_t stream_backlog_frames = 4096;
  // A listener failure other than running out of descriptors or memory: true ends serving
  // (serving() turns false), false accepts again.
  bool stop_on_listener_error = false;
};

// A stream's end that the application feeds; safe from any thread. Frames pushed after the
// stream was dropped (its peer left or fell too far behind) are discarded.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual void push(Frame frame) = 0;
};

// One request's place in its connection's answer queue. Answers may come from any thread, in
// any order; the connection writes them in request order. An answer that comes after the
// connection or the server is gone is dropped.
class ResponseSlot {
 public:
  virtual ~ResponseSlot() = default;
  virtual void respond(boost::beast::http::message_generator response) = 0;
  // Makes this answer a stream that owns the connection from here: `head` (status line, headers
  // and any first bytes) goes out when the answer's turn comes, then every frame pushed to the
  // writer. `on_open` runs on the connection's thread before the head is written, so a peer that
  // has seen the head gets every frame pushed afterwards; what it returns is held until the
  // connection closes.
  using StreamOpened = std::function<std::shared_ptr<void>(std::shared_ptr<StreamWriter>)>;
  virtual void open_stream(Frame head, StreamOpened on_open) = 0;
  // Answers with what `make` gives when this answer's turn to be written comes, on the
  // connection's thread: an answer that holds something scarce (an open file) takes it only once
  // nothing is written ahead of it. `make` must not block.
  using MadeWhenDue = std::function<boost::beast::http::message_generator()>;
  virtual void respond_when_due(MadeWhenDue make) = 0;
  // True once the connection is closed (its peer left, it was dropped, or the server stopped):
  // an answer not yet made is no longer wanted, so work that has not started need not run.
  virtual bool abandoned() const = 0;
};

// A listener's own part: its checks and its routes. Called on the I/O threads; handle() must not
// block (work that waits goes elsewhere and answers through the slot).
class Handler {
 public:
  virtual ~Handler() = default;
  // Judges a request on its headers alone, before any of its body is read. Nullopt admits it;
  // otherwise the refusal to send, which may keep the connection open only when `keep_alive`
  // (nothing of the request is left unread and the peer did not ask to close).
  virtual std::optional<boost::beast::http::message_generator> screen(const RequestHeader& header, bool keep_alive) = 0;
  // The answer to a body over max_body_bytes; the connection closes after it.
  virtual boost::beast::http::message_generator too_large(unsigned version) = 0;
  // The answer to a body that cannot be read (a malformed chunk, say `reason`); the connection
  // closes after it.
  virtual boost::beast::http::message_generator unreadable_body(unsigned version, const std::string& reason) = 0;
  // The answer to a request whose head the parser cannot read (a control byte in a field value,
  // say): `field` is the name of the field it stopped at (empty when it stopped elsewhere),
  // `header` the request line and the fields before it. The connection closes after it.
  virtual boost::beast::http::message_generator unreadable_head(const RequestHeader& header, std::string_view field);
  // True when the request takes the connection over (a stream): nothing after it is read.
  virtual bool takes_over(const Request& request) = 0;
  virtual void handle(Request request, std::shared_ptr<ResponseSlot> slot) = 0;
};

// Told of every failed accept with the number of failures since the last report, at most once
// per 10 s; `fatal` when serving ends with it.
using AcceptFailureReport = std::function<void(const boost::system::error_code& ec, std::uint64_t count, bool fatal)>;

// One listening socket served on I/O threads of its own until shutdown() or destruction.
//
// For every HTTP/1.x form (1.0, 1.1, "Connection: close", pipelining): each request's headers
// are read and screened before any of its body; every request read gets its answer, in request
// order; an answer closes the connection ("Connection: close" is honoured on every answer, also
// refusals) when the request asked for it, a refused body is left unread, or the handler's
// answer says so. When the process runs out of descriptors, accepting pauses (50 ms doubling to
// 1 s) instead of spinning.
class Server {
 public:
  // Serves `listener`, a bound and listening TCP socket.
  static std::expected<std::unique_ptr<Server>, std::string> start(io::UniqueFd listener, ServeLimits limits,
                                                                   std::shared_ptr<Handler> handler,
                                                                   AcceptFailureReport report = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const;
  // False once the listener failed for good (stop_on_listener_error) or after shutdown().
  bool serving() const;

  // Stops accepting and closes idle connections; connections owing answers close once they are
  // written, within `grace`, then the rest are dropped and the I/O threads joined. Answers that
  // arrive later are dropped. Idempotent.
  void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A TCP socket listening on `address` (an IPv4 or IPv6 literal) at `port` (0: the system picks),
// or the system's error text.
std::expected<io::UniqueFd, std::string> listen_tcp(const std::string& address, unsigned short port);

// A plain-text answer.
boost::beast::http::message_generator plain_text(boost::beast::http::status status, std::string text, unsigned version,
                                                 bool keep_alive);

}  // namespace brevo::http_serve
