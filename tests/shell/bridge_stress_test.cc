#include <atomic>
#include <random>

#include <boost/asio/read.hpp>

#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

// Drops the connection with a reset, so the server's pending read fails at once while its
// writes may already have gone out.
void reset_connection(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(net::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// Reads until `marker` shows up, the connection ends or the deadline passes.
void read_until(tcp::socket& socket, std::string& received, const std::string& marker) {
  DeadlineSocket(socket).read_until(received, marker);
}

// Emits from several threads until stopped.
class Emitters {
 public:
  Emitters(EventHub& hub, int threads) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([&hub, this, t] {
        for (int i = 0; !stop_; ++i) (void)hub.emit("stress://tick", nlohmann::json{{"thread", t}, {"i", i}});
      });
    }
  }
  ~Emitters() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class BridgeStressTest : public BridgeTest {
 protected:
  std::string stream_request() const {
    return "GET /ipc/events HTTP/1.1\r\nHost: " + host() + "\r\nCookie: brevoscribe_session=" + token + "\r\n\r\n";
  }
};

TEST_F(BridgeStressTest, StreamsDroppedMidWriteWhileEventsFlowFromManyThreads) {
  start();
  {
    Emitters emitters(*events, 4);
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
      clients.emplace_back([this, c] {
        std::mt19937 random(static_cast<unsigned>(c));
        std::string request = stream_request();
        for (int round = 0; round < 60; ++round) {
          net::io_context io;
          auto socket = connect_to(io, port);
          net::write(socket, net::buffer(request));
          std::string received;
          read_until(socket, received, ": connected");
          // Leave right away, or once some events are on the wire.
          if (random() % 2) read_until(socket, received, "stress://tick");
          if (random() % 2) {
            reset_connection(socket);
          } else {
            socket.close();
          }
        }
      });
    }
    for (auto& client : clients) client.join();
  }

  // The server is intact: a new stream gets the next event, and the dropped ones are gone.
  net::io_context io;
  auto probe = connect_to(io, port);
  net::write(probe, net::buffer(stream_request()));
  std::string received;
  DeadlineSocket probe_stream(probe);
  ASSERT_TRUE(probe_stream.read_until(received, ": connected"));
  ASSERT_TRUE(events->emit("stress://after", 1));
  ASSERT_TRUE(probe_stream.read_until(received, "stress://after"));
  EXPECT_NE(received.find(R"("event":"stress://after","id")"), std::string::npos) << received;
  bool settled = false;
  for (int i = 0; i < 400 && !settled; ++i) {
    (void)events->emit("stress://sweep", nullptr);
    settled = events->open_streams() == 1;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(settled) << events->open_streams();
}

TEST_F(BridgeStressTest, ConnectionsDroppedWhileRepliesArePendingFromOtherThreads) {
  // Answers come late and in any order from a few worker threads.
  std::mutex mutex;
  std::vector<std::pair<int, CommandReply>> pending;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(w));
      while (!stop) {
        std::vector<std::pair<int, CommandReply>> batch;
        {
          std::lock_guard lock(mutex);
          std::shuffle(pending.begin(), pending.end(), random);
          std::size_t take = std::min<std::size_t>(pending.size(), 1 + random() % 8);
          auto from = pending.end() - static_cast<std::ptrdiff_t>(take);
          batch.assign(from, pending.end());
          pending.erase(from, pending.end());
        }
        for (auto& [n, reply] : batch) reply.respond(n);
        if (batch.empty()) std::this_thread::yield();
      }
    });
  }
  start([&](CommandCall call) {
    if (call.name != "later") return false;
    std::lock_guard lock(mutex);
    pending.emplace_back(static_cast<int>(pending.size()), call.reply);
    return true;
  });

  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([this, c] {
      std::mt19937 random(static_cast<unsigned>(100 + c));
      std::string one = "POST /ipc/later HTTP/1.1\r\nHost: " + host() + "\r\nCookie: brevoscribe_session=" + token +
                        "\r\nContent-Length: 0\r\n\r\n";
      for (int round = 0; round < 100; ++round) {
        net::io_context io;
        auto socket = connect_to(io, port);
        std::string pipelined;
        for (int i = 0; i < 48; ++i) pipelined += one;
        net::write(socket, net::buffer(pipelined));
        // Vanish with answers still owed, some while others are being written.
        std::string received;
        if (random() % 4) read_until(socket, received, "HTTP/1.1 200");
        reset_connection(socket);
      }
    });
  }
  for (auto& client : clients) client.join();

  // Ordinary calls still work, then the server stops with replies still owed.
  net::io_context io;
  auto socket = connect_to(io, port);
  DeadlineSocket stream(socket);
  auto req = request(http::verb::post, "/ipc/later");
  req.prepare_payload();
  http::write(stream, req);
  boost::beast::flat_buffer buffer;
  Response res;
  http::read(stream, buffer, res);
  EXPECT_EQ(res.result(), http::status::ok);
  for (int i = 0; i < 8; ++i) http::write(stream, req);
  server->stop();

  stop = true;
  for (auto& worker : workers) worker.join();
  for (auto& [n, reply] : pending) reply.respond(n);  // after stop: dropped, not a crash
}

}  // namespace
}  // namespace brevo::shell::testing
