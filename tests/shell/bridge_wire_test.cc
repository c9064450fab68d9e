// The bridge's HTTP handling over real sockets: every HTTP/1.x form gets its answers, requests
// are screened on their headers, and connections that idle, trickle or crowd are bounded.
#include <condition_variable>
#include <deque>
#include <future>

#include "base/json/json_messages.h"
#include "shell/bridge/json_bounds.h"
#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

// Answers "later" calls from a thread of its own, as the real commands do, with the call's "n".
class LateAnswers {
 public:
  LateAnswers() : worker_([this] { run(); }) {}
  // Calls still queued are answered before the thread is joined, because run() returns only once
  // the queue is empty. The flag is set under the mutex so that the worker cannot check it, miss
  // the change and then sleep through the wake-up.
  ~LateAnswers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  // A false result means that the call was not taken and nothing will answer it from here. The
  // payload must hold a JSON object: std::get throws on another alternative, and a missing "n" is
  // answered as -1.
  bool invoke(CommandCall call) {
    if (call.name != "later") return false;
    auto& args = std::get<nlohmann::json>(call.payload);
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(args.value("n", -1), call.reply);
    }
    // Woken after the mutex is released, so the worker does not wake only to block on it.
    wake_.notify_all();
    return true;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      // The predicate is tested before sleeping as well, so a call queued while the worker was
      // busy answering is not missed.
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // An empty queue gets past the wait only when stop_ is set. With stop_ set and two calls
      // queued, the loop runs twice more and then returns here.
      if (queue_.empty()) return;
      auto [n, reply] = std::move(queue_.front());
      queue_.pop_front();
      // The answer is given without the lock, so invoke() can queue further calls meanwhile, and a
      // reply that leads back into invoke() cannot deadlock. One worker taking from the front
      // keeps the answers in the order of the calls.
      lock.unlock();
      reply.respond(n);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<int, CommandReply>> queue_;
  bool stop_ = false;
  // Declared last: members are built in this order, and the thread uses the mutex, the condition
  // variable, the queue and the flag as soon as it starts.
  std::thread worker_;
};

class BridgeWireTest : public BridgeTest {
 protected:
  void start_late() {
    // The callback holds only a pointer to the fixture, so calls may arrive only while `late` is
    // alive.
    start([this](CommandCall call) { return late.invoke(std::move(call)); });
  }

  // Builds the raw text of one request, so that a test can join several into a single write.
  // `extra` lands right before the blank line and must therefore be whole header lines, each
  // ending in CRLF. The length is counted from the body: n = 7 gives {"n":7}, 7 bytes, and n = 63
  // gives 8.
  std::string later(int n, std::string_view version = "HTTP/1.1", std::string_view extra = "") const {
    std::string body = R"({"n":)" + std::to_string(n) + "}";
    return "POST /ipc/later " + std::string(version) + "\r\n" + passing_headers() +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extra) + "\r\n" + body;
  }

  LateAnswers late;
};

// Reads `count` answers in a row; stops at the first that does not come.
std::vector<Response> read_answers(DeadlineSocket& stream, boost::beast::flat_buffer& buffer, std::size_t count) {
  std::vector<Response> answers;
  for (std::size_t i = 0; i < count; ++i) {
    Response res;
    boost::system::error_code ec;
    // One read may take in bytes of the next answer too. They stay in the caller's buffer for the
    // next round, so the same buffer must be passed for as long as the connection is read.
    http::read(stream, buffer, res, ec);
    // A failure shows only as a shorter list, so callers check its size before they index into it.
    if (ec) break;
    answers.push_back(std::move(res));
  }
  return answers;
}

// Each case goes out in one write. Request i carries n = i and is answered with that number, so
// comparing each body with its position proves both that no answer is lost and that none overtakes
// another.
TEST_F(BridgeWireTest, EveryHttpFormGetsItsAnswersInOrder) {
  start_late();
  std::string pipelined;
  // These are numbers 0 to 62. Each pipelined case adds number 63 itself, because the last request
  // decides how the connection ends.
  for (int i = 0; i < 63; ++i) pipelined += later(i);
  struct Case {
    std::string name;
    std::string sent;
    int answers;
    bool half_close;  // the client shuts its sending side after the requests
    // Beast's form of the version, ten times the major number plus the minor: 11 is HTTP/1.1 and
    // 10 is HTTP/1.0.
    unsigned version;
  };
  const std::vector<Case> cases = {
      {"Connection: close", later(0, "HTTP/1.1", "Connection: close\r\n"), 1, false, 11},
      {"HTTP/1.0", later(0, "HTTP/1.0"), 1, false, 10},
      {"HTTP/1.0 keep-alive, then the client is done", later(0, "HTTP/1.0", "Connection: keep-alive\r\n"), 1, true, 10},
      {"64 pipelined, the last asks to close", pipelined + later(63, "HTTP/1.1", "Connection: close\r\n"), 64, false,
       11},
      {"64 pipelined, then the client is done", pipelined + later(63), 64, true, 11},
  };
  for (const auto& c : cases) {
    net::io_context io;
    tcp::socket socket = connect_to(io, port);
    net::write(socket, net::buffer(c.sent));
    // Closes only the sending direction, so the answers can still arrive. Where no request asks to
    // close, this end of input is what tells the bridge that nothing more will come.
    if (c.half_close) socket.shutdown(tcp::socket::shutdown_send);
    DeadlineSocket stream(socket);
    boost::beast::flat_buffer buffer;
    auto answers = read_answers(stream, buffer, static_cast<std::size_t>(c.answers));
    // Fatal, since the loop below indexes up to c.answers.
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(c.answers)) << c.name;
    for (int i = 0; i < c.answers; ++i) {
      EXPECT_EQ(answers[i].result(), http::status::ok) << c.name;
      EXPECT_EQ(answers[i].version(), c.version) << c.name;
      EXPECT_EQ(answers[i].body(), std::to_string(i)) << c.name;
    }
    // Then the bridge closes the connection.
    EXPECT_EQ(buffer.size(), 0u) << c.name;
    // This sees only what is still in the socket, while bytes already taken in would sit in the
    // buffer. Both must be empty to show that nothing follows the last answer.
    EXPECT_EQ(stream.read_to_close(), std::optional<std::string>("")) << c.name;
  }
}

// Apart from the chunked case, the heads announce a body that is never sent, so a bridge that
// waited for the body could not answer at all. An answer within the deadline shows that the
// headers alone decided it.
TEST_F(BridgeWireTest, RequestsAreScreenedBeforeTheirBodyIsRead) {
  start_late();
  const std::string p = std::to_string(port);
  const std::string huge = "Content-Length: 200000000\r\n";  // announced, never sent
  struct Case {
    std::string name;
    std::string head;
    http::status expected;
  };
  // The table also fixes which check wins when several fail. The foreign host has no token either
  // and gets 403, not 401. The request without a token announces far too many bytes and gets 401,
  // not 413. Only heads that pass the screening reach the size limit. The chunked case has no
  // total length to judge by: its first chunk claims hexadecimal 10000000, or 268435456 bytes, and
  // only 64 KiB of it are sent.
  const std::vector<Case> cases = {
      {"no token", "POST /ipc/later HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + huge, http::status::unauthorized},
      {"foreign host", "POST /ipc/later HTTP/1.1\r\nHost: evil.example:" + p + "\r\n" + huge, http::status::forbidden},
      {"foreign origin", "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "Origin: http://evil.example\r\n" + huge,
       http::status::forbidden},
      // A field the parser cannot read is answered too: the first Origin decides.
      {"second origin with a control byte",
       "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "Origin: http://127.0.0.1:" + p +
           "\r\nOrigin: http://\x01x\r\n" + huge,
       http::status::bad_request},
      {"foreign origin, then one with a control byte",
       "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "Origin: http://evil.example\r\nOrigin: http://\x01x\r\n" +
           huge,
       http::status::forbidden},
      {"origin with a control byte",
       "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "Origin: http://\x01x\r\n" + huge, http::status::forbidden},
      {"user agent with a control byte",
       "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "User-Agent: a\x01b\r\n" + huge, http::status::bad_request},
      {"too large", "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + huge, http::status::payload_too_large},
      {"just too large",
       "POST /ipc/later HTTP/1.1\r\n" + passing_headers() +
           "Content-Length: " + std::to_string(kMaxCommandBodyBytes + 1) + "\r\n",
       http::status::payload_too_large},
      {"too large, chunked",
       "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "Transfer-Encoding: chunked\r\n\r\n" + "10000000\r\n" +
           std::string(64 * 1024, 'x'),
       http::status::payload_too_large},
  };
  for (const auto& c : cases) {
    net::io_context io;
    tcp::socket socket = connect_to(io, port);
    bool chunked = c.head.find("chunked") != std::string::npos;  // carries its own blank line
    net::write(socket, net::buffer(chunked ? c.head : c.head + "\r\n"));
    DeadlineSocket stream(socket);
    boost::beast::flat_buffer buffer;
    auto answers = read_answers(stream, buffer, 1);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].result(), c.expected) << c.name;
    // The connection cannot be used again, because bytes of the announced body would be read as
    // the start of the next request.
    EXPECT_FALSE(answers[0].keep_alive()) << c.name;
    EXPECT_TRUE(stream.read_to_close().has_value()) << c.name;  // the unread body ends the connection
  }
  // A refused request without a body leaves the connection usable once one of its requests was
  // admitted; a connection that has only been refused is closed after the refusal.
  const std::string refused = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n";
  // Unlike the request above, this one does present a token, but a wrong one. Both are expected to
  // end the same way.
  const std::string wrong_token = "GET /?token=wrong HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n";
  struct Sequence {
    std::string name;
    std::string sent;
    std::vector<http::status> expected;
  };
  // The last two sequences send two requests but expect one answer: later(7) would be admitted on
  // its own, yet after a first refusal it is not served.
  const std::vector<Sequence> sequences = {
      {"admitted first",
       later(6) + refused + later(7),
       {http::status::ok, http::status::unauthorized, http::status::ok}},
      {"refused first", refused + later(7), {http::status::unauthorized}},
      {"wrong start token first", wrong_token + later(7), {http::status::unauthorized}},
  };
  for (const auto& q : sequences) {
    net::io_context io;
    tcp::socket socket = connect_to(io, port);
    net::write(socket, net::buffer(q.sent));
    DeadlineSocket stream(socket);
    boost::beast::flat_buffer buffer;
    auto answers = read_answers(stream, buffer, q.expected.size());
    ASSERT_EQ(answers.size(), q.expected.size()) << q.name;
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].result(), q.expected[i]) << q.name << i;
    // A single expected answer marks the connections that were only refused, while the admitted
    // one expects three.
    bool stranger = q.expected.size() == 1;
    EXPECT_EQ(answers.back().keep_alive(), !stranger) << q.name;
    if (stranger) {
      // Nothing after the refusal, so the request behind it was dropped and not answered late.
      EXPECT_EQ(stream.read_to_close(), std::optional<std::string>("")) << q.name;
    }
  }
}

TEST_F(BridgeWireTest, MethodsAndHead) {
  start_late();
  struct Case {
    http::verb verb;
    std::string target;
    http::status expected;
  };
  // The path alone does not decide: "/ipc/later" is a working command for POST and still gives 405
  // for GET.
  const std::vector<Case> cases = {
      {http::verb::get, "/ipc/later", http::status::method_not_allowed},
      {http::verb::post, "/ipc/events", http::status::method_not_allowed},
      {http::verb::put, "/", http::status::method_not_allowed},
      {http::verb::delete_, "/asset/%2Ftmp%2Fx.wav", http::status::method_not_allowed},
      {http::verb::post, "/index.html", http::status::method_not_allowed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send(request(c.verb, c.target)).result(), c.expected) << c.target;
  }
  // HEAD: the headers of GET, with the length of the body it leaves out.
  auto full = get("/");
  net::io_context io;
  tcp::socket socket = connect_to(io, port);
  DeadlineSocket stream(socket);
  auto head = request(http::verb::head, "/");
  head.prepare_payload();
  http::write(stream, head);
  // A parser is needed here because a plain response cannot be told to skip the body. Without the
  // skip, the read would wait for the announced bytes, which a HEAD answer never sends.
  http::response_parser<http::string_body> parser;
  parser.skip(true);  // a HEAD answer has no body whatever its Content-Length says
  boost::beast::flat_buffer buffer;
  http::read(stream, buffer, parser);
  EXPECT_EQ(parser.get().result(), http::status::ok);
  EXPECT_EQ(parser.get()[http::field::content_length], std::to_string(full.body().size()));
  EXPECT_EQ(parser.get()[http::field::content_type], full[http::field::content_type]);
  EXPECT_TRUE(parser.get().body().empty());
}

TEST_F(BridgeWireTest, IdleAndSlowConnectionsAreClosed) {
  // Set before start(), since it changes the configuration that the bridge is started with. The
  // short time-out keeps the four waits below short.
  configure = [](BridgeConfig& config) { config.request_timeout = std::chrono::milliseconds(300); };
  // Shared, because a promise cannot be copied and the callback may have to be. It can be
  // fulfilled once only, so the test may send a single "park" request.
  auto parked = std::make_shared<std::promise<CommandReply>>();
  start([this, parked](CommandCall call) {
    if (call.name == "park") {
      parked->set_value(call.reply);
      return true;
    }
    return late.invoke(std::move(call));
  });

  // One connection waits for a slow answer: it owes nothing, so it is not timed out.
  net::io_context io;
  tcp::socket waiting = connect_to(io, port);
  net::write(waiting, net::buffer("POST /ipc/park HTTP/1.1\r\n" + passing_headers() + "Content-Length: 0\r\n\r\n"));
  auto reply = parked->get_future();
  // Goes on only when the command has arrived, so the bridge owes this connection an answer during
  // everything that follows.
  ASSERT_EQ(reply.wait_for(kIoDeadline), std::future_status::ready);

  const std::string answered_then_idle = later(1);
  const std::string trickled_head = "GET / HTTP/1.1\r\n" + passing_headers();  // never finished
  const std::string trickled_body = "POST /ipc/later HTTP/1.1\r\n" + passing_headers() + "Content-Length: 10\r\n\r\n{";
  // The cases run one after the other: a client that never speaks, one that idles after its
  // answer, an unfinished head and an unfinished body. Each takes about one time-out of 300 ms to
  // be closed, so the parked call has waited some 1.2 s by the end.
  for (const std::string& sent : {std::string(), answered_then_idle, trickled_head, trickled_body}) {
    tcp::socket socket = connect_to(io, port);
    if (!sent.empty()) net::write(socket, net::buffer(sent));
    auto rest = DeadlineSocket(socket).read_to_close();
    ASSERT_TRUE(rest.has_value()) << "still open: " << sent;
    // Only this client sent a complete request, so only here must an answer come before the close.
    if (sent == answered_then_idle) {
      EXPECT_TRUE(rest->starts_with("HTTP/1.1 200")) << *rest;
    }
  }

  // Several time-outs later the waiting connection still gets its answer.
  reply.get().respond("done");
  DeadlineSocket stream(waiting);
  boost::beast::flat_buffer buffer;
  auto answers = read_answers(stream, buffer, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body(), "\"done\"");
}

TEST_F(BridgeWireTest, ConnectionsBeyondTheCapAreTurnedAway) {
  configure = [](BridgeConfig& config) { config.max_connections = 3; };
  start_late();
  net::io_context io;
  std::vector<tcp::socket> held;
  // Each connection is served before the next one opens, so all three are known to count towards
  // the cap. They stay open because the vector keeps the sockets.
  for (int i = 0; i < 3; ++i) {
    held.push_back(connect_to(io, port));
    net::write(held.back(), net::buffer(later(i)));
    DeadlineSocket stream(held.back());
    boost::beast::flat_buffer buffer;
    ASSERT_EQ(read_answers(stream, buffer, 1).size(), 1u);  // accepted and served
  }
  // Sends nothing: the 503 comes on connecting, without waiting for a request.
  tcp::socket extra = connect_to(io, port);
  auto turned_away = DeadlineSocket(extra).read_to_close();
  ASSERT_TRUE(turned_away.has_value());
  EXPECT_TRUE(turned_away->starts_with("HTTP/1.1 503")) << *turned_away;

  // Room again once one leaves (the bridge notices the close on its own time).
  held.front().close();
  bool served = false;
  auto deadline = std::chrono::steady_clock::now() + kIoDeadline;
  // Repeats until a connection is served or the deadline passes. An attempt that is turned away
  // closes its socket at the end of the round, so it does not hold a place for long.
  while (!served && std::chrono::steady_clock::now() < deadline) {
    tcp::socket again = connect_to(io, port);
    net::write(again, net::buffer(later(9)));
    DeadlineSocket stream(again);
    boost::beast::flat_buffer buffer;
    auto answers = read_answers(stream, buffer, 1);
    // A connection that breaks without an answer counts as not served yet, the same as a 503.
    served = answers.size() == 1 && answers[0].result() == http::status::ok;
  }
  EXPECT_TRUE(served);
}

TEST_F(BridgeWireTest, DeeplyNestedJsonIsRefusedWithoutHarm) {
  start();
  auto emit_nested = [&](std::size_t depth) {
    auto req = request(http::verb::post, "/ipc/" + percent_encode("plugin:event|emit"));
    req.set(http::field::content_type, "application/json");
    // The brackets match at every depth, so the text is valid JSON and only its nesting can be the
    // reason for a refusal.
    req.body() = R"({"event":"deep://x","payload":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    return send(std::move(req));
  };
  // Deep enough to endanger the stack of a parser that recurses per level. The same server has to
  // answer the requests below, which shows that it survived.
  auto refused = emit_nested(100'000);
  EXPECT_EQ(refused.result(), http::status::bad_request);
  EXPECT_EQ(body_json(refused), "invalid JSON body: nested deeper than 128 levels");
  // The deepest accepted: the payload one level below the argument object.
  EXPECT_EQ(emit_nested(kMaxJsonDepth - 1).result(), http::status::ok);
  // The argument object counts as a level. With the limit of 128 from the message, 127 arrays make
  // 128 levels and pass, and 128 arrays make 129 and fail.
  EXPECT_EQ(emit_nested(kMaxJsonDepth).result(), http::status::bad_request);
}

// The reader's error names the number it could not hold by its first bytes, not all of them.
TEST_F(BridgeWireTest, AHugeNumberIsNotEchoedWhole) {
  start();
  auto req = request(http::verb::post, "/ipc/" + percent_encode("plugin:event|emit"));
  req.set(http::field::content_type, "application/json");
  const std::size_t digits = 3'000'000;
  // Too large even for a double, so the parser reports an overflow. Its message would normally
  // quote the whole number, 3,000,000 digits long.
  req.body() = R"({"event":"x","payload":)" + std::string(digits, '9') + "}";
  auto refused = send(std::move(req));
  EXPECT_EQ(refused.result(), http::status::bad_request);
  // The text kept and the count of bytes cut add up to the number's length. If the bound were 100,
  // the message would end in "[cut 2999900 bytes]".
  EXPECT_EQ(body_json(refused), "invalid JSON body: [json.exception.out_of_range.406] number overflow parsing '" +
                                    std::string(kMaxEchoedInputBytes, '9') + "...[cut " +
                                    std::to_string(digits - kMaxEchoedInputBytes) + " bytes]'");
}

TEST(BridgeConfigCheck, ListensOnLoopbackOnly) {
  struct Case {
    std::string address;
    bool accepted;
  };
  // The wildcard addresses would listen on every interface. "localhost" is refused although it
  // usually means loopback, so the setting has to be a literal address.
  for (const auto& c : std::vector<Case>{{"127.0.0.1", true},
                                         {"::1", true},
                                         {"0.0.0.0", false},
                                         {"::", false},
                                         {"192.168.1.10", false},
                                         {"localhost", false}}) {
    // Everything but the address is filled in the same way for each case, so the address alone
    // decides the result. Nothing is started: validate() only inspects the configuration.
    BridgeConfig config;
    config.token = std::string(64, 'a');
    config.app = std::make_shared<testing_support::FakeAppHandle>();
    config.invoke = [](CommandCall) { return false; };
    config.plugins = std::make_shared<PluginRouter>(PluginServices::headless(std::make_shared<EventHub>()));
    config.events = std::make_shared<EventHub>();
    config.assets = std::make_shared<AssetScope>();
    config.bind_address = c.address;
    EXPECT_EQ(config.validate().has_value(), c.accepted) << c.address;
  }
}

}  // namespace
}  // namespace brevo::shell::testing
