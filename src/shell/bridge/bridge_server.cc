#include "shell/bridge/bridge_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/http_serve/http_serve.h"
#include "base/log/log.h"
#include "shell/bridge/bridge_shared.h"
#include "shell/bridge/request_guard.h"
#include "shell/bridge/routes.h"
#include "shell/log_channels.h"

namespace brevo::shell {

// Requests read ahead of their answers on one connection; beyond this the connection stops
// reading for a while.
constexpr std::size_t kMaxPendingAnswers = 64;
// Bytes of made answers one connection may leave unread before its next requests wait: the page
// reads every answer it asks for, so only a peer that does not read ever reaches it.
constexpr std::size_t kMaxUnwrittenBytes = 8 * 1024 * 1024;
// Answers made and not yet taken, over every connection: the page reads each answer as it comes,
// and its largest (a whole long transcript) are a few MiB; past this the connection whose answer
// has waited longest is dropped, so slow readers cannot each hold a large answer.
constexpr std::size_t kMaxUnwrittenBytesTotal = 256 * 1024 * 1024;
// A new connection's first request headers: the page sends them with the connection.
constexpr std::chrono::seconds kHeaderTimeout{10};
// A body after its headers: the page's largest (a few MiB, at most 16 MiB) come in milliseconds.
constexpr std::chrono::seconds kBodyTimeout{10};

namespace {

const http_serve::Frame& event_stream_head() {
  static const http_serve::Frame head = std::make_shared<const std::string>(
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/event-stream\r\n"
      "Cache-Control: no-cache\r\n"
      "Connection: keep-alive\r\n"
      "\r\n"
      ": connected\n\n");
  return head;
}

// The hub's end of one event stream: what the hub emits goes to the connection's stream, which
// drops a consumer that falls too far behind.
class StreamEvents : public EventSink {
 public:
  explicit StreamEvents(std::shared_ptr<http_serve::StreamWriter> writer) : writer_(std::move(writer)) {}
  void deliver(const EventFrame& frame) override { writer_->push(frame); }

 private:
  std::shared_ptr<http_serve::StreamWriter> writer_;
};

class BridgeSlot : public detail::ResponseSlot {
 public:
  BridgeSlot(std::shared_ptr<http_serve::ResponseSlot> slot, std::shared_ptr<EventHub> events)
      : slot_(std::move(slot)), events_(std::move(events)) {}

  void respond(boost::beast::http::message_generator response) override { slot_->respond(std::move(response)); }

  void respond_when_due(std::function<boost::beast::http::message_generator()> make) override {
    slot_->respond_when_due(std::move(make));
  }

  bool abandoned() const override { return slot_->abandoned(); }

  void open_event_stream() override {
    slot_->open_stream(event_stream_head(), [events = events_](std::shared_ptr<http_serve::StreamWriter> writer) {
      auto sink = std::make_shared<StreamEvents>(std::move(writer));
      events->subscribe(sink);
      return std::shared_ptr<void>(std::move(sink));
    });
  }

 private:
  std::shared_ptr<http_serve::ResponseSlot> slot_;
  std::shared_ptr<EventHub> events_;
};

// The bridge's checks and routes on the shared serving layer.
class BridgeHandler : public http_serve::Handler {
 public:
  explicit BridgeHandler(std::shared_ptr<const detail::BridgeShared> shared) : shared_(std::move(shared)) {}

  std::optional<boost::beast::http::message_generator> screen(const http_serve::RequestHeader& header,
                                                              bool keep_alive) override {
    return detail::screen_request(*shared_, header, keep_alive);
  }

  boost::beast::http::message_generator too_large(unsigned version) override {
    return detail::plain_answer(boost::beast::http::status::payload_too_large, "request body too large", version,
                                false);
  }

  boost::beast::http::message_generator unreadable_body(unsigned version, const std::string& reason) override {
    return detail::plain_answer(boost::beast::http::status::bad_request, "unreadable request body: " + reason, version,
                                false);
  }

  // A head the parser cannot read (a control byte in a field, say): the first Origin decides, so
  // one read already is judged as usual and one that cannot be read is refused; anything else
  // is a bad request. The connection closes after.
  boost::beast::http::message_generator unreadable_head(const http_serve::RequestHeader& header,
                                                        std::string_view field) override {
    namespace http = boost::beast::http;
    auto origin = header.find(http::field::origin);
    bool refused_origin = origin != header.end() ? !origin_allowed(std::string_view(origin->value()), shared_->port)
                                                 : boost::beast::iequals(field, "origin");
    if (refused_origin)
      return detail::plain_answer(http::status::forbidden, "forbidden origin", header.version(), false);
    return detail::plain_answer(http::status::bad_request, "unreadable request header", header.version(), false);
  }

  // An event stream takes the connection over: read nothing after it.
  bool takes_over(const http_serve::Request& request) override {
    std::string_view target = request.target();
    return request.method() == boost::beast::http::verb::get && target.substr(0, target.find('?')) == "/ipc/events";
  }

  void handle(http_serve::Request request, std::shared_ptr<http_serve::ResponseSlot> slot) override {
    detail::route_request(shared_, std::move(request),
                          std::make_shared<BridgeSlot>(std::move(slot), shared_->config.events));
  }

 private:
  std::shared_ptr<const detail::BridgeShared> shared_;
};

// Repeated accept failures are logged at most once every 10 s, with a count.
void log_accept_failure(const boost::system::error_code& ec, std::uint64_t count, bool) {
  log::warn(logs::kBridge, "[shell][bridge] accept_failed error={} count={}", ec.message(), count);
}

}  // namespace

struct BridgeServer::Impl {
  std::shared_ptr<detail::BridgeShared> shared;
  std::unique_ptr<http_serve::Server> server;
  bool stopped = false;
};

std::expected<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(BridgeConfig config) {
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  auto listener = http_serve::listen_tcp(config.bind_address, config.port);
  if (!listener) {
    return std::unexpected(fmt::format("bridge cannot listen on {}: {}", config.bind_address, listener.error()));
  }
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &length);
  unsigned short port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);

  http_serve::ServeLimits limits;
  limits.io_threads = config.io_threads;
  limits.max_connections = config.max_connections;
  limits.max_body_bytes = config.max_body_bytes;
  limits.max_pending_answers = kMaxPendingAnswers;
  limits.max_unwritten_bytes = kMaxUnwrittenBytes;
  limits.max_unwritten_bytes_total = kMaxUnwrittenBytesTotal;
  // The page's idle connections keep their places: it proves itself with the token, and only
  // strangers, connections that wait to close and peers that have gone give way.
  limits.idle_places = std::nullopt;
  limits.request_timeout = config.request_timeout;
  limits.header_timeout = kHeaderTimeout;
  limits.body_timeout = kBodyTimeout;
  // A media element stops reading a long asset answer while its buffer is full: the page's
  // answers wait for their reader for as long as it keeps the connection.
  limits.write_timeout = std::nullopt;
  limits.max_drained_bytes = 1024 * 1024;
  limits.drain_timeout = config.request_timeout;
  limits.stream_backlog_bytes = config.event_backlog_bytes;
  limits.stream_backlog_frames = config.event_backlog_frames;
  limits.stop_on_listener_error = false;

  auto impl = std::make_unique<Impl>();
  impl->shared = std::make_shared<detail::BridgeShared>(std::move(config));
  impl->shared->port = port;
  auto server = http_serve::Server::start(std::move(*listener), limits, std::make_shared<BridgeHandler>(impl->shared),
                                          log_accept_failure);
  if (!server) return std::unexpected(fmt::format("bridge cannot serve: {}", server.error()));
  impl->server = std::move(*server);
  log::info(logs::kBridge, "[shell][bridge] listening port={} frontend_files={}", port, impl->shared->frontend.size());
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeServer::~BridgeServer() { stop(); }

unsigned short BridgeServer::port() const { return impl_->shared->port; }

std::string BridgeServer::start_url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->shared->port, impl_->shared->config.token);
}

void BridgeServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->server->shutdown();
  log::info(logs::kBridge, "[shell][bridge] stopped port={}", impl_->shared->port);
}

}  // namespace brevo::shell
