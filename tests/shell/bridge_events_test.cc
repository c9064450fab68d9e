#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

// A raw client of GET /ipc/events.
class EventStream {
 public:
  EventStream(unsigned short port, const std::string& token) : socket_(io_) {
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    std::string request = "GET /ipc/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAccept: text/event-stream\r\nCookie: brevoscribe_session=" + token + "\r\n\r\n";
    net::write(socket_, net::buffer(request));
  }

  // Reads until `marker` has arrived `count` times in total (or the deadline passes: the
  // caller's checks then fail on what did arrive).
  const std::string& read_until(const std::string& marker, std::size_t count = 1) {
    EXPECT_TRUE(DeadlineSocket(socket_).read_until(received_, marker, count)) << marker;
    return received_;
  }

  void close() { socket_.close(); }
  tcp::socket& socket() { return socket_; }

 private:
  net::io_context io_;
  tcp::socket socket_;
  std::string received_;
};

TEST_F(BridgeTest, EventsReachEveryStreamInOrder) {
  start();
  EventStream first(port, token);
  EventStream second(port, token);
  first.read_until(": connected");
  auto head = second.read_until(": connected");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);

  ASSERT_TRUE(events->emit("transcription://task-event", nlohmann::json{{"task_id", "a"}}));
  ASSERT_TRUE(events->emit("model://state-changed", nullptr));
  for (EventStream* stream : {&first, &second}) {
    const std::string& text = stream->read_until("data: ", 2);
    auto one = text.find(R"(data: {"event":"transcription://task-event","id":1,"payload":{"task_id":"a"}})"
                         "\n\n");
    auto two = text.find(R"(data: {"event":"model://state-changed","id":2,"payload":null})"
                         "\n\n");
    EXPECT_NE(one, std::string::npos) << text;
    EXPECT_NE(two, std::string::npos) << text;
    EXPECT_LT(one, two);
  }
}

TEST_F(BridgeTest, InvalidEventNamesAreErrorsAndClosedStreamsAreDropped) {
  start();
  for (const char* bad : {"", "has space", "semi;colon", "dot.name", "new\nline"}) {
    EXPECT_FALSE(events->emit(bad, nullptr)) << bad;
  }
  EXPECT_TRUE(events->emit("a-b/c:d_e9", nullptr));

  EventStream stream(port, token);
  stream.read_until(": connected");
  EXPECT_EQ(events->open_streams(), 1u);
  stream.close();
  bool dropped = false;
  for (int i = 0; i < 400 && !dropped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dropped = events->open_streams() == 0;
  }
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(events->emit("after/close", nullptr));  // nobody listening is not an error
}

TEST_F(BridgeTest, PageEventsGoThroughTheEventFacility) {
  start();
  EventStream stream(port, token);
  stream.read_until(": connected");
  auto listen = call("plugin:event|listen", nlohmann::json{{"event", "recording://event"}, {"handler", 3}});
  ASSERT_EQ(listen.result(), http::status::ok);
  auto id = body_json(listen).get<std::uint64_t>();
  EXPECT_EQ(body_json(call("plugin:event|listen", nlohmann::json{{"event", "x"}})).get<std::uint64_t>(), id + 1);
  EXPECT_EQ(call("plugin:event|unlisten", nlohmann::json{{"event", "recording://event"}, {"eventId", id}}).result(),
            http::status::ok);
  EXPECT_EQ(call("plugin:event|listen", nlohmann::json{{"event", "bad name"}}).result(), http::status::bad_request);

  ASSERT_EQ(call("plugin:event|emit", nlohmann::json{{"event", "page://hello"}, {"payload", 5}}).result(),
            http::status::ok);
  EXPECT_NE(stream.read_until("page://hello").find(R"("payload":5)"), std::string::npos);
}

TEST_F(BridgeTest, AStreamThatFallsTooFarBehindIsDropped) {
  configure = [](BridgeConfig& config) { config.event_backlog_bytes = 256 * 1024; };
  start();
  // A consumer that stops reading after the head; a small receive buffer keeps the kernel from
  // taking up what the bridge should be holding.
  net::io_context io;
  tcp::socket stalled(io);
  stalled.open(tcp::v4());
  stalled.set_option(net::socket_base::receive_buffer_size(4096));
  stalled.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::write(stalled, net::buffer("GET /ipc/events HTTP/1.1\r\n" + passing_headers() + "\r\n"));
  std::string received;
  ASSERT_TRUE(DeadlineSocket(stalled).read_until(received, ": connected"));
  ASSERT_EQ(events->open_streams(), 1u);

  // Far fewer frames than the count bound, far more bytes than the byte bound (and than the
  // kernel's buffers hold).
  const nlohmann::json big(std::string(64 * 1024, 'x'));
  for (int i = 0; i < 1000 && events->open_streams() > 0; ++i) ASSERT_TRUE(events->emit("big://event", big));
  // Dropped: the hub forgets it and the client sees its connection end.
  bool dropped = false;
  auto deadline = std::chrono::steady_clock::now() + kIoDeadline;
  while (!dropped && std::chrono::steady_clock::now() < deadline) {
    (void)events->emit("small://sweep", nullptr);
    dropped = events->open_streams() == 0;
    if (!dropped) std::this_thread::yield();
  }
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(DeadlineSocket(stalled).read_to_close().has_value());

  // A new stream (the page reconnecting) gets events again.
  EventStream again(port, token);
  again.read_until(": connected");
  ASSERT_TRUE(events->emit("after://drop", 1));
  EXPECT_NE(again.read_until("after://drop").find(R"("payload":1)"), std::string::npos);
}

}  // namespace
}  // namespace brevo::shell::testing
