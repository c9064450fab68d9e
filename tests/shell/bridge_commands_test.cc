/*
 * Drives POST /ipc/<name> calls through a running bridge and checks what comes back: status, body,
 * order and connection state. Most tests start the server with fake_invoke, whose return value
 * only says whether it took the command; the answer travels separately through the call's reply,
 * at once or later from another thread. Single exchanges go through call or send, which open a
 * connection each, while the pipelining and keep-alive tests hold one socket open themselves.
 */
#include <future>

#include <boost/asio/post.hpp>

#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

// A stand-in dispatcher: echoes the payload, answers late from another thread, fails with an
// AppError record, or does not know the name.
bool fake_invoke(CommandCall call) {
  if (call.name == "echo") {
    if (auto* raw = std::get_if<RawBytes>(&call.payload)) {
      // The step through unsigned char matters where char is signed: byte 0xff would otherwise
      // become -1 instead of 255.
      call.reply.respond(nlohmann::ordered_json{
          {"bytes", raw->bytes.size()}, {"first", static_cast<int>(static_cast<unsigned char>(raw->bytes[0]))}});
    } else {
      call.reply.respond(nlohmann::ordered_json(std::get<nlohmann::json>(call.payload)));
    }
    return true;
  }
  if (call.name == "slow") {
    // The reply is copied into the thread because call is gone once this function returns. The 200
    // ms give a later "fast" time to finish first.
    std::thread([reply = call.reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      reply.respond("slow");
    }).detach();
    return true;
  }
  if (call.name == "fast") {
    call.reply.respond("fast");
    return true;
  }
  if (call.name == "coded") {
    call.reply.reject(nlohmann::ordered_json{{"code", "410001"}, {"message", "记录不存在"}});
    return true;
  }
  // False means the command was not taken, so the reply stays unused here.
  return false;
}

TEST_F(BridgeTest, CommandRoundTrip) {
  start(fake_invoke);
  auto res = call("echo", nlohmann::json{{"taskId", "t-1"}, {"n", 2}});
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res[http::field::content_type], "application/json");
  EXPECT_EQ(body_json(res), (nlohmann::json{{"taskId", "t-1"}, {"n", 2}}));

  // No body: the empty argument object.
  EXPECT_EQ(body_json(call("echo", std::nullopt)), nlohmann::json::object());

  auto coded = call("coded");
  EXPECT_EQ(coded.result(), http::status::bad_request);
  // Compared as text, so key order and the absence of whitespace count too; ordered_json keeps the
  // order in which the record was written.
  EXPECT_EQ(coded.body(), R"({"code":"410001","message":"记录不存在"})");
}

TEST_F(BridgeTest, OctetStreamBodyIsTheRawBytePayload) {
  start(fake_invoke);
  auto req = request(http::verb::post, "/ipc/echo");
  req.set(http::field::content_type, "application/octet-stream");
  // The explicit length keeps the bytes after the NUL: 0xff, 0x00 and the nine characters of "{not
  // json" make 11. Without it the string would end after one byte.
  req.body() = std::string("\xff\x00{not json", 11);
  auto res = send(req);
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(body_json(res), (nlohmann::json{{"bytes", 11}, {"first", 255}}));
}

// A large JSON body is read on a command thread: with every one of them taken, small commands
// still answer from the I/O threads and the large one waits its turn, then is answered whole.
TEST_F(BridgeTest, LargeJsonBodiesAreReadOnACommandThread) {
  start(fake_invoke);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Must match the pool's size. With more threads the large call would be answered early; with
  // fewer, the wait on entered below would never finish.
  constexpr int kCommandThreads = 2;  // the fake application's command pool
  std::vector<std::promise<void>> entered(kCommandThreads);
  for (auto& each : entered) {
    boost::asio::post(app->runtime().async_pool(), [released, &each] {
      each.set_value();
      released.wait();
    });
  }
  // Posting a task does not mean it runs yet. Waiting here makes sure both threads are taken
  // before the large request is sent.
  for (auto& each : entered) each.get_future().wait();

  const nlohmann::json large = {{"text", std::string(64 * 1024, 'x')}};
  // Runs on its own thread because call blocks until its answer arrives, which needs the release
  // further down.
  auto pending = std::async(std::launch::async, [&] { return call("echo", large); });
  for (const auto& small : {nlohmann::json{{"n", 1}}, nlohmann::json{{"text", std::string(8 * 1024, 'y')}}}) {
    auto res = call("echo", small);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(body_json(res), small);
  }
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  auto res = pending.get();
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(body_json(res), large);
}

TEST_F(BridgeTest, DispatchFailuresAreJsonStrings) {
  start(fake_invoke);
  struct Case {
    std::string target;
    std::string body;
    std::string expected;
  };
  // The targets are percent-encoded: %3A is ':' and %7C is '|'. A plugin command that is not
  // granted gets the ACL message even if the plugin does not exist, as with nope; a granted one
  // without an implementation gets "not found".
  const std::vector<Case> cases = {
      {"/ipc/List_history", "{}", "Command List_history not found"},
      {"/ipc/plugin%3Awindow%7Cset_size", "{}", "Command plugin:window|set_size not allowed by ACL"},
      {"/ipc/plugin%3Afs%7Cremove", "{}", "Command plugin:fs|remove not allowed by ACL"},
      {"/ipc/plugin%3Anope%7Cx", "{}", "Command plugin:nope|x not allowed by ACL"},
      // Granted but not provided by this shell.
      {"/ipc/plugin%3Amenu%7Cnew", "{}", "Command plugin:menu|new not found"},
  };
  for (const auto& c : cases) {
    auto req = request(http::verb::post, c.target);
    req.set(http::field::content_type, "application/json");
    req.body() = c.body;
    auto res = send(req);
    EXPECT_EQ(res.result(), http::status::bad_request) << c.target;
    EXPECT_EQ(body_json(res), c.expected) << c.target;
  }
  auto broken = request(http::verb::post, "/ipc/echo");
  broken.set(http::field::content_type, "application/json");
  broken.body() = "{";
  auto res = send(broken);
  EXPECT_EQ(res.result(), http::status::bad_request);
  // Only the start is compared, so the parser's own wording may vary.
  EXPECT_TRUE(body_json(res).get<std::string>().starts_with("invalid JSON body"));
}

TEST_F(BridgeTest, PipelinedAnswersKeepRequestOrderOnOneConnection) {
  start(fake_invoke);
  net::io_context io;
  tcp::socket socket = connect_to(io, port);
  DeadlineSocket stream(socket);
  // Both requests go out before any answer; "slow" finishes last but is answered first.
  for (const char* name : {"slow", "fast", "echo"}) {
    auto req = request(http::verb::post, std::string("/ipc/") + name);
    req.prepare_payload();
    http::write(stream, req);
  }
  // One buffer serves all reads: a read may already pull in the start of the next answer, and a
  // fresh buffer each time would lose those bytes.
  boost::beast::flat_buffer buffer;
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    Response res;
    http::read(stream, buffer, res);
    bodies.push_back(res.body());
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"\"slow\"", "\"fast\"", "{}"}));
}

TEST_F(BridgeTest, ConnectionsStayOpenAcrossCalls) {
  start(fake_invoke);
  net::io_context io;
  tcp::socket socket = connect_to(io, port);
  DeadlineSocket stream(socket);
  boost::beast::flat_buffer buffer;
  for (int i = 0; i < 3; ++i) {
    auto req = request(http::verb::post, "/ipc/fast");
    req.prepare_payload();
    http::write(stream, req);
    Response res;
    http::read(stream, buffer, res);
    EXPECT_EQ(res.body(), "\"fast\"");
    EXPECT_TRUE(res.keep_alive());
  }
}

TEST_F(BridgeTest, AnswersAfterStopAreDropped) {
  // The promise is held by shared_ptr because a std::function needs a copyable callable and a
  // promise can only be moved.
  auto parked = std::make_shared<std::promise<CommandReply>>();
  start([parked](CommandCall call) {
    parked->set_value(call.reply);
    return true;
  });
  auto reply = parked->get_future();
  std::thread client([&] {
    try {
      call("park");
    } catch (const std::exception&) {  // the server closes the connection: expected
    }
  });
  // Makes sure the command has reached the dispatcher, so that stop runs while an answer is still
  // owed.
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  server->stop();
  client.join();
  reply.get().respond("late");  // must not touch the stopped server
}

}  // namespace
}  // namespace brevo::shell::testing
