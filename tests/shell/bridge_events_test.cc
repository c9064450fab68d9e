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

  // Reads until `marker` has arrived `count` times in total.
  const std::string& read_until(const std::string& marker, std::size_t count = 1) {
    while (occurrences(marker) < count) {
      char chunk[4096];
      std::size_t n = socket_.read_some(net::buffer(chunk));
      received_.append(chunk, n);
    }
    return received_;
  }

  void close() { socket_.close(); }

 private:
  std::size_t occurrences(const std::string& marker) const {
    std::size_t count = 0;
    for (auto at = received_.find(marker); at != std::string::npos; at = received_.find(marker, at + 1)) ++count;
    return count;
  }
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
    auto one = text.find(R"(data: {"event":"transcription://task-event","id":1,"payload":{"task_id":"a"}})" "\n\n");
    auto two = text.find(R"(data: {"event":"model://state-changed","id":2,"payload":null})" "\n\n");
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

}  // namespace
}  // namespace brevo::shell::testing
