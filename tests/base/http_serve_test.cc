#include "base/http_serve/http_serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevo::http_serve {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

// Admits every request. GET /now is answered at once with "ok", GET /big with `big_bytes` bytes,
// anything else is held until the test releases it.
class TestHandler : public Handler {
 public:
  explicit TestHandler(std::size_t big_bytes = 0) : big_(big_bytes, 'b') {}

  std::optional<http::message_generator> screen(const RequestHeader&, bool) override { return std::nullopt; }
  http::message_generator too_large(unsigned version) override {
    return plain_text(http::status::payload_too_large, "too large", version, false);
  }
  http::message_generator unreadable_body(unsigned version, const std::string& reason) override {
    return plain_text(http::status::bad_request, reason, version, false);
  }
  bool takes_over(const Request&) override { return false; }
  void handle(Request request, std::shared_ptr<ResponseSlot> slot) override {
    if (request.target() == "/now") {
      slot->respond(plain_text(http::status::ok, "ok", request.version(), request.keep_alive()));
    } else if (request.target() == "/big") {
      slot->respond(plain_text(http::status::ok, big_, request.version(), request.keep_alive()));
    } else {
      std::lock_guard lock(mutex_);
      held_.emplace_back(std::move(slot), request.version());
    }
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // How many held requests' connections are gone.
  std::size_t abandoned() {
    std::lock_guard lock(mutex_);
    return std::count_if(held_.begin(), held_.end(), [](const auto& held) { return held.first->abandoned(); });
  }
  void release() {
    std::lock_guard lock(mutex_);
    for (auto& [slot, version] : held_) slot->respond(plain_text(http::status::ok, "late", version, true));
    held_.clear();
  }

 private:
  std::string big_;
  std::mutex mutex_;
  std::vector<std::pair<std::shared_ptr<ResponseSlot>, unsigned>> held_;
};

struct Served {
  std::shared_ptr<TestHandler> handler;
  std::unique_ptr<Server> server;
  Served(ServeLimits limits, std::size_t big_bytes = 0) : handler(std::make_shared<TestHandler>(big_bytes)) {
    auto listener = listen_tcp("127.0.0.1", 0);
    EXPECT_TRUE(listener.has_value());
    auto started = Server::start(std::move(*listener), limits, handler);
    EXPECT_TRUE(started.has_value());
    server = std::move(*started);
  }
  ~Served() {
    handler->release();
    server->shutdown();
  }
};

// A plain socket client; `receive_buffer` > 0 makes its receive buffer that small.
class Client {
 public:
  explicit Client(unsigned short port, int receive_buffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void get(const std::string& path) { send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"); }
  // The status and body of the next answer (status 0 when the connection ended first).
  std::pair<int, std::string> read(std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = in_.find("Content-Length: ");
        std::size_t length = std::stoul(in_.substr(at + 16, 20));  // not the whole body: that would be slow
        if (in_.size() >= end + 4 + length) {
          int status = std::stoi(in_.substr(9, 3));
          std::string body = in_.substr(end + 4, length);
          head_ = in_.substr(0, end + 2);
          in_.erase(0, end + 4 + length);
          return {status, body};
        }
      }
      if (!wait(deadline)) return {0, {}};
      char chunk[64 * 1024];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {0, {}};
      in_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The head of the last answer read.
  const std::string& head() const { return head_; }
  // True when the server ends the connection within `limit` (what it sent before is skipped).
  bool closed_within(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (wait(deadline)) {
      char chunk[64 * 1024];
      if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
    }
    return false;
  }
  // True when something has come (or the end) within `limit`; nothing is read.
  bool readable_within(std::chrono::milliseconds limit) { return wait(std::chrono::steady_clock::now() + limit); }
  // Bytes received until the connection ends or `limit` passes.
  std::size_t received_within(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t total = in_.size();
    while (wait(deadline)) {
      char chunk[64 * 1024];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    return total;
  }
  // Closes at once; `reset` drops it with a reset instead of the usual end.
  void leave(bool reset) {
    if (reset) {
      linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool wait(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0;
  }
  int fd_;
  std::string in_;
  std::string head_;
};

// Waits (within a bound) until the handler holds `count` requests.
void wait_held(TestHandler& handler, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (handler.held() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(handler.held(), count);
}

// A full listener: an admitted connection owed no answer (idle between requests) gives way to a
// newcomer only where idle places are bounded; one whose answer is being made never does.
TEST(HttpServe, IdleConnectionsGiveWayOnlyWhereTheListenerSaysSo) {
  for (std::optional<std::size_t> idle_places : {std::optional<std::size_t>(), std::optional<std::size_t>(2)}) {
    SCOPED_TRACE(idle_places.has_value());
    Served served({.max_connections = 2, .idle_places = idle_places});
    Client idle(served.server->port());
    idle.get("/now");
    EXPECT_EQ(idle.read().first, 200);
    Client busy(served.server->port());
    busy.get("/held");
    wait_held(*served.handler, 1);

    Client newcomer(served.server->port());
    if (idle_places) {
      EXPECT_TRUE(idle.closed_within(10s));
      newcomer.get("/now");
      EXPECT_EQ(newcomer.read().first, 200);
    } else {
      EXPECT_EQ(newcomer.read().first, 503);
      idle.get("/now");
      EXPECT_EQ(idle.read().first, 200);
    }
    served.handler->release();
    EXPECT_EQ(busy.read().second, "late");
  }
}

// Where idle places are bounded, a request read once that many connections are open is answered
// with "Connection: close" and its connection leaves: near the cap no idle connection is kept
// only to be closed later, perhaps under its next request. Below it, connections are kept.
TEST(HttpServe, NearTheCapAnAnswerClosesItsConnection) {
  Served served({.max_connections = 8, .idle_places = 2});
  Client kept(served.server->port());
  kept.get("/now");
  EXPECT_EQ(kept.read().first, 200);
  EXPECT_EQ(kept.head().find("Connection: close"), std::string::npos) << kept.head();
  Client second(served.server->port());
  second.get("/now");
  EXPECT_EQ(second.read().first, 200);
  EXPECT_NE(second.head().find("Connection: close"), std::string::npos) << second.head();
  EXPECT_TRUE(second.closed_within(10s));
  // The one kept still serves.
  kept.get("/now");
  EXPECT_EQ(kept.read().first, 200);
}

// A body must come soon after its headers, however long an idle connection may wait for its next
// request.
TEST(HttpServe, ABodyMustFollowItsHeaders) {
  Served served({.request_timeout = 60s, .body_timeout = 200ms});
  Client idle(served.server->port());
  idle.get("/now");
  EXPECT_EQ(idle.read().first, 200);
  Client trickling(served.server->port());
  trickling.send("POST /now HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_TRUE(trickling.closed_within(10s));
  idle.get("/now");
  EXPECT_EQ(idle.read().first, 200);
}

// A body's clock starts with its own headers: on a kept connection, one that comes long after the
// previous answer (but within the time an idle connection may wait) has its whole body_timeout.
TEST(HttpServe, ABodysClockStartsWithItsHeaders) {
  Served served({.request_timeout = 3s, .body_timeout = 2s});
  Client client(served.server->port());
  client.get("/now");
  EXPECT_EQ(client.read().first, 200);
  std::this_thread::sleep_for(2500ms);  // idle, within the request time
  const std::string body(12, 'x');
  client.send("POST /now HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\n");
  for (char c : body) {  // at a steady rate over 1.2 s
    std::this_thread::sleep_for(100ms);
    client.send(std::string(1, c));
  }
  EXPECT_EQ(client.read().first, 200);
}

// A head the parser cannot read gets an answer (the handler's; here the layer's own 400), never
// a silent close, and the connection closes after it.
TEST(HttpServe, AnUnreadableHeadIsAnswered) {
  struct Case {
    const char* name;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"user agent with SOH", "GET /now HTTP/1.1\r\nHost: x\r\nUser-Agent: a\x01b\r\n\r\n"},
      {"second origin with SOH",
       "GET /now HTTP/1.1\r\nHost: x\r\nOrigin: http://localhost\r\nOrigin: http://\x01x\r\n\r\n"},
      {"request line", "GET /now HTTP/9\r\nHost: x\r\n\r\n"},
  };
  Served served({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(served.server->port());
    client.send(c.request);
    EXPECT_EQ(client.read().first, 400);
    EXPECT_TRUE(client.closed_within(10s));
  }
}

// Answers made and not taken are bounded over the whole listener: past the budget, the
// connection (other than the one just answered) whose answer has waited longest is dropped.
TEST(HttpServe, UnwrittenAnswersAreBoundedOverTheListener) {
  // More than the kernel takes in for a peer that does not read and has a small receive buffer
  // (our send buffer grows to at most 4 MiB), small enough to stay cheap under the sanitizers.
  constexpr std::size_t kAnswer = 8 << 20;
  Served served({.max_unwritten_bytes = 12 << 20, .max_unwritten_bytes_total = 12 << 20}, kAnswer);
  Client first(served.server->port(), 4096);
  first.get("/big");
  ASSERT_TRUE(first.readable_within(10s));  // its answer is made and being written
  Client second(served.server->port());
  second.get("/big");
  ASSERT_TRUE(second.readable_within(10s));
  // The first answer was cut off: what the kernel had taken in of it comes, then the end.
  EXPECT_LT(first.received_within(3s), kAnswer);
  // The second answer is whole.
  auto [status, body] = second.read();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body.size(), kAnswer);
}

// A peer that leaves while its answer is still being made: a reset frees its place at once; an
// end (which a half close looks like) lets it give way to a newcomer when the listener is full.
// Either way its answer is no longer wanted once it has gone.
TEST(HttpServe, APeerThatLeavesWhileItsAnswerIsMadeFreesItsPlace) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    Served served({.max_connections = 2});
    auto leaving = std::make_unique<Client>(served.server->port());
    leaving->get("/held");
    Client busy(served.server->port());
    busy.get("/held");
    wait_held(*served.handler, 2);
    leaving->leave(reset);
    // The socket of a connection whose answer is being made is watched once the answer has
    // taken a while (200 ms): until then a quick answer costs nothing more. A newcomer is turned
    // away until the peer's leaving is seen, then gets the place.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (status != 200 && std::chrono::steady_clock::now() < deadline) {
      Client newcomer(served.server->port());
      newcomer.get("/now");
      status = newcomer.read().first;
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(served.handler->abandoned(), 1u);
    served.handler->release();
    EXPECT_EQ(busy.read().second, "late");
  }
}

}  // namespace
}  // namespace brevo::http_serve
