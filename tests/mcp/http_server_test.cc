#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "base/json/json_messages.h"
#include "mcp/http_answers.h"
#include "mcp/http_server.h"
#include "mcp/mcp_tools.h"
#include "tests/mcp/mcp_test_support.h"

namespace brevo::mcp {
namespace {

using testing::post_mcp;
using testing::RawClient;
using testing::RawReply;
using testing::round_trip;

// A listening socket on 127.0.0.1 at a port the system picks.
std::pair<io::UniqueFd, unsigned short> ephemeral_listener() {
  io::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(fd.get(), 64);
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return {std::move(fd), ntohs(address.sin_port)};
}

struct ServerWorld {
  testing::ToolWorld tools;
  unsigned short port = 0;
  std::unique_ptr<McpHttpServer> server;

  explicit ServerWorld(HttpServerLimits limits = {}) {
    auto [fd, bound] = ephemeral_listener();
    port = bound;
    server = std::make_unique<McpHttpServer>(std::move(fd), tools.state, limits);
  }
  ~ServerWorld() { server->shutdown(); }
};

std::string query_ids(std::size_t count) {
  nlohmann::json ids = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) ids.push_back(fmt::format("id-{}", i % 7));
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "tools/call"},
                        {"params", {{"name", "query_tasks"}, {"arguments", {{"task_ids", ids}}}}}}
      .dump();
}

TEST(McpHttp, RoutesTable) {
  ServerWorld world;
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string json_type = "application/json";
  const std::string text_type = "text/plain; charset=utf-8";
  struct Case {
    std::string name;
    std::string request;
    unsigned status;
    std::string content_type;
    std::string body;
  };
  std::vector<Case> cases = {
      {"ping", post_mcp(ping), 200, json_type, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"json with charset", post_mcp(ping, "", "Application/JSON; charset=utf-8"), 200, json_type,
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"+json type", post_mcp(ping, "", "application/vnd.api+json"), 200, json_type,
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"notification", post_mcp(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, "", ""},
      {"null id", post_mcp(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"), 202, "", ""},
      {"loopback origins", post_mcp(ping, "Origin: http://[::1]:8080\r\n"), 200, json_type,
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"null origin", post_mcp(ping, "Origin: null\r\n"), 200, json_type, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"foreign origin", post_mcp(ping, "Origin: https://evil.example\r\n"), 403, json_type,
       R"({"error":"Invalid origin"})"},
      // A byte outside tab and 0x20..0x7E; the control bytes are ones the HTTP parser cannot read
      // past, and no route but POST /mcp looks at the origin.
      {"origin with DEL", post_mcp(ping, "Origin: http://localhost\x7f\r\n"), 403, json_type,
       R"({"error":"Invalid origin"})"},
      {"origin with SOH", post_mcp(ping, "Origin: http://\x01localhost\r\n"), 403, json_type,
       R"({"error":"Invalid origin"})"},
      {"origin with 0xFF", post_mcp(ping, "Origin: http://localhost\xff\r\n"), 403, json_type,
       R"({"error":"Invalid origin"})"},
      // The first Origin decides: a second one the parser cannot read leaves the request a bad
      // one when the first passes, and refused when it does not; so does any other such field.
      {"second origin with SOH", post_mcp(ping, "Origin: http://localhost\r\nOrigin: http://\x01x\r\n"), 400, text_type,
       "Invalid request header"},
      {"second origin with SOH after a foreign one",
       post_mcp(ping, "Origin: https://evil.example\r\nOrigin: http://\x01x\r\n"), 403, json_type,
       R"({"error":"Invalid origin"})"},
      {"user agent with SOH", post_mcp(ping, "User-Agent: a\x01b\r\n"), 400, text_type, "Invalid request header"},
      {"wrong type before a control byte in origin", post_mcp(ping, "Origin: http://localhost\x7f\r\n", "text/plain"),
       415, text_type, "Expected request with `Content-Type: application/json`"},
      {"health with a control byte in origin", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: \x01\r\n\r\n", 200,
       json_type, R"({"status":"ok"})"},
      {"rebound host",
       "POST /mcp HTTP/1.1\r\nHost: evil.example:36158\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(ping.size()) + "\r\n\r\n" + ping,
       403, json_type, R"({"error":"Invalid host"})"},
      {"wrong type before origin", post_mcp(ping, "Origin: https://evil.example\r\n", "text/plain"), 415, text_type,
       "Expected request with `Content-Type: application/json`"},
      {"no content type",
       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping,
       415, text_type, "Expected request with `Content-Type: application/json`"},
      {"not json", post_mcp("hello"), 400, text_type, ""},
      {"trailing data", post_mcp(ping + " x"), 400, text_type, ""},
      {"huge number", post_mcp(std::string(1'000'000, '7')), 400, text_type,
       "Failed to parse the request body as JSON: [json.exception.out_of_range.406] number overflow parsing '" +
           std::string(kMaxEchoedInputBytes, '7') + "...[cut 999960 bytes]'"},
      {"too deep", post_mcp(std::string(200, '[') + std::string(200, ']')), 400, text_type,
       "Failed to parse the request body as JSON: recursion limit exceeded"},
      {"duplicate member", post_mcp(R"({"jsonrpc":"2.0","id":1,"method":"ping","method":"tools/list"})"), 200,
       json_type, R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"duplicate nested member",
       post_mcp(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query_tasks","name":"x"}})"), 200,
       json_type, R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"big integer id", post_mcp(R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})"), 200,
       json_type, R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"result":{}})"},
      {"fraction id", post_mcp(R"({"jsonrpc":"2.0","id":-1.50e3,"method":"nope"})"), 200, json_type,
       R"({"jsonrpc":"2.0","id":-1.50e3,"error":{"code":-32601,"message":"Method not found"}})"},
      {"big id by position", post_mcp(R"(["2.0",18446744073709551616,"ping",null])"), 200, json_type,
       R"({"jsonrpc":"2.0","id":18446744073709551616,"result":{}})"},
      {"ids over the cap", post_mcp(query_ids(kMaxIdsPerCall + 1)), 200, json_type,
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"task_ids holds 1001 entries; at most 1000 per call"}})"},
      {"batch", post_mcp("[" + ping + "]"), 200, json_type,
       R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"string", post_mcp(R"("ping")"), 200, json_type,
       R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"},
      {"too large declared",
       "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 3000000\r\n\r\n",
       413, text_type, "Failed to buffer the request body: length limit exceeded"},
      {"sse", "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, json_type,
       R"({"error":"SSE stream is not supported"})"},
      {"delete", "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "", ""},
      {"preflight", "OPTIONS /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://localhost\r\n\r\n", 405, "", ""},
      {"health", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n\r\n", 200, json_type,
       R"({"status":"ok"})"},
      {"health post", "POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405, "", ""},
      {"root", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "", ""},
  };
  for (const auto& c : cases) {
    RawReply reply = round_trip(world.port, c.request);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.content_type, c.content_type) << c.name;
    if (c.status == 400 && c.body.empty()) {
      EXPECT_TRUE(reply.body.starts_with("Failed to parse the request body as JSON: ")) << c.name << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.body) << c.name;
    }
  }
}

TEST(McpHttp, BodiesOverTheLimitAreRefusedHoweverSent) {
  ServerWorld world({.max_body_bytes = 1024});
  std::string big = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + std::string(2000, 'x') + "\"}";
  // Declared: refused on the headers, and the connection closes.
  {
    RawClient client(world.port);
    client.send(post_mcp(big));
    EXPECT_EQ(client.read().status, 413u);
    EXPECT_TRUE(client.closed_by_server());
  }
  // Chunked: refused once the body passes the limit.
  std::string chunked =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n" +
      fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", big.size(), big);
  RawReply reply = round_trip(world.port, chunked);
  EXPECT_EQ(reply.status, 413u);
  EXPECT_EQ(reply.body, "Failed to buffer the request body: length limit exceeded");
}

// A chunked body that cannot be read is answered with the reason, and the connection closes.
TEST(McpHttp, UnreadableBodiesAreAnswered400) {
  ServerWorld world;
  const std::string head =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  for (const std::string& body : {std::string("zz\r\n{}\r\n0\r\n\r\n"), std::string("2\r\n{}XX0\r\n\r\n")}) {
    RawClient client(world.port);
    client.send(head + body);
    RawReply reply = client.read();
    EXPECT_EQ(reply.status, 400u) << body;
    EXPECT_TRUE(reply.body.starts_with("Failed to buffer the request body: ")) << reply.body;
    EXPECT_FALSE(reply.keep_alive);
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(10)));
  }
}

TEST(McpHttp, KeepAliveServesRequestsInTurn) {
  ServerWorld world;
  RawClient client(world.port);
  for (int id : {1, 2, 3}) {
    client.send(post_mcp(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", id)));
    RawReply reply = client.read();
    EXPECT_EQ(reply.body, fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{{}}}})", id));
    EXPECT_TRUE(reply.keep_alive);
  }
  // Two requests sent at once are answered in order.
  client.send(post_mcp(R"({"jsonrpc":"2.0","id":"a","method":"ping"})") +
              post_mcp(R"({"jsonrpc":"2.0","id":"b","method":"ping"})"));
  EXPECT_EQ(client.read().body, R"({"jsonrpc":"2.0","id":"a","result":{}})");
  EXPECT_EQ(client.read().body, R"({"jsonrpc":"2.0","id":"b","result":{}})");
}

// A client that sends nothing, or stops halfway through its headers, does not hold a connection.
TEST(McpHttp, SilentAndStalledClientsAreClosed) {
  ServerWorld world({.idle_timeout = std::chrono::milliseconds(100)});
  RawClient silent(world.port);
  RawClient stalled(world.port);
  stalled.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-");
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(stalled.closed_by_server());
  // The server itself goes on serving.
  EXPECT_EQ(round_trip(world.port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200u);
}

// A task store whose snapshot waits until the test lets it go: a tool call held in progress.
class HeldTasks final : public TaskGateway {
 public:
  explicit HeldTasks(std::shared_future<void> release) : release_(std::move(release)) {}
  std::expected<std::vector<std::string>, std::string> submit_tasks(const std::vector<SubmitFile>&) override {
    return std::vector<std::string>{};
  }
  std::vector<TaskView> list_tasks() override {
    ++calls;
    std::call_once(first_, [&] { entered.set_value(); });
    release_.wait();
    return {};
  }
  std::promise<void> entered;  // set when the first call comes in
  std::atomic<int> calls{0};

 private:
  std::once_flag first_;
  std::shared_future<void> release_;
};

const std::string kQueryNope =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query_tasks","arguments":{"task_ids":["nope"]}}})";
const std::string kNotFound =
    R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"[{\"status\":\"not_found\",\"task_id\":\"nope\"}]","type":"text"}],"isError":false}})";

// A tool call in progress when shutdown begins still gets its answer; new connections are refused.
TEST(McpHttp, ShutdownLetsARequestInProgressAnswer) {
  testing::ToolWorld tools;
  std::promise<void> release;
  auto held = std::make_shared<HeldTasks>(release.get_future().share());
  auto [fd, port] = ephemeral_listener();
  auto server = std::make_unique<McpHttpServer>(std::move(fd), McpState{held, tools.history});
  RawClient busy(port);
  RawClient idle(port);
  idle.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(idle.read().status, 200u);
  busy.send(post_mcp(kQueryNope));
  held->entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { server->shutdown(); });
  EXPECT_TRUE(idle.closed_by_server());
  release.set_value();
  RawReply reply = busy.read();
  EXPECT_EQ(reply.body, kNotFound);
  stopped.get();
  EXPECT_FALSE(server->serving());
  EXPECT_THROW(RawClient{port}, boost::system::system_error);
}

// Tool calls run on the endpoint's own threads, at most tool_threads at once; the others wait
// their turn and are all answered. The protocol's own requests, a body too large to read on the
// I/O thread among them, never wait for a tool thread.
TEST(McpHttp, OnlyToolCallsWaitForTheToolThreads) {
  testing::ToolWorld tools;
  std::promise<void> release;
  auto held = std::make_shared<HeldTasks>(release.get_future().share());
  auto [fd, port] = ephemeral_listener();
  McpHttpServer server(std::move(fd), McpState{held, tools.history}, {.tool_threads = 1});
  RawClient first(port);
  first.send(post_mcp(kQueryNope));
  held->entered.get_future().wait();
  RawClient second(port);
  second.send(post_mcp(kQueryNope));  // waits for the one tool thread

  struct Case {
    std::string body;
    unsigned status;
    std::string answer;  // its beginning
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":2,"method":"ping"})", 200, R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize"})", 200, R"({"jsonrpc":"2.0","id":3,"result":{"capab)"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})", 200, R"({"jsonrpc":"2.0","id":4,"result":{"tools":)"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"query_tasks"}})", 202, ""},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call"})", 200, R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602)"},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","pad":")" + std::string(64 * 1024, 'p') + R"("})", 200,
       R"({"jsonrpc":"2.0","id":6,"result":{}})"},
      {"[" + std::string(64 * 1024, ' ') + "]", 200, R"({"jsonrpc":"2.0","error":{"code":-32700)"},
  };
  for (const auto& c : cases) {
    RawReply reply = round_trip(port, post_mcp(c.body));
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 80);
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << reply.body;
  }
  release.set_value();
  EXPECT_EQ(first.read().body, kNotFound);
  EXPECT_EQ(second.read().body, kNotFound);
}

// A protocol request never waits on a tool call, whatever the tool threads are doing and
// whatever comes right behind it. Each round starts with one tool thread busy and the other
// idle, then sends a ping with a tool call right behind it: the ping is answered while every
// tool call is still held (a ping that waited for a tool would only come after the release).
// Large pings, read off the I/O thread, take the same test.
TEST(McpHttp, APingWithAToolCallRightBehindItNeverWaitsForTools) {
  testing::ToolWorld tools;
  const std::string small_ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  const std::string large_ping =
      R"({"jsonrpc":"2.0","id":2,"method":"ping","pad":")" + std::string(64 * 1024, 'p') + R"("})";
  for (int round = 0; round < 20; ++round) {
    std::promise<void> release;
    auto held = std::make_shared<HeldTasks>(release.get_future().share());
    auto [fd, port] = ephemeral_listener();
    McpHttpServer server(std::move(fd), McpState{held, tools.history}, {.tool_threads = 2});
    RawClient first(port);
    first.send(post_mcp(kQueryNope));
    held->entered.get_future().wait();  // one tool thread busy, the other idle

    RawClient pinged(port);
    RawClient behind(port);
    pinged.send(post_mcp(round % 2 == 0 ? small_ping : large_ping));
    behind.send(post_mcp(kQueryNope));
    // Bounds only a failing run: the answer never comes before the release if it waits for a tool.
    const bool answered = pinged.readable_within(std::chrono::seconds(10));
    EXPECT_TRUE(answered) << "round " << round;
    release.set_value();
    if (answered) {
      EXPECT_EQ(pinged.read().body, R"({"jsonrpc":"2.0","id":2,"result":{}})") << "round " << round;
    }
    EXPECT_EQ(first.read().body, kNotFound);
    EXPECT_EQ(behind.read().body, kNotFound);
  }
}

// At most max_waiting_calls tool calls wait for a tool thread: one more is answered 503 at once
// with a JSON-RPC error that says so. A waiting call whose caller has gone gives up its place to
// a newcomer and is never run.
TEST(McpHttp, WaitingToolCallsAreBoundedAndThoseOfGoneCallersAreNotRun) {
  testing::ToolWorld tools;
  std::promise<void> release;
  auto held = std::make_shared<HeldTasks>(release.get_future().share());
  auto [fd, port] = ephemeral_listener();
  McpHttpServer server(std::move(fd), McpState{held, tools.history}, {.tool_threads = 1, .max_waiting_calls = 2});
  RawClient first(port);
  first.send(post_mcp(kQueryNope));
  held->entered.get_future().wait();

  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port));
    waiting.back()->send(post_mcp(kQueryNope));
  }
  // Exactly one of the three finds no place, and is answered while the others still wait.
  std::optional<std::size_t> refused;
  for (int round = 0; !refused && round < 1000; ++round) {
    for (std::size_t i = 0; i < waiting.size() && !refused; ++i) {
      if (waiting[i]->readable_within(std::chrono::milliseconds(10))) refused = i;
    }
  }
  if (!refused) {
    release.set_value();
    FAIL() << "no call was refused";
  }
  RawReply busy = waiting[*refused]->read();
  EXPECT_EQ(busy.status, 503u);
  EXPECT_EQ(busy.body, std::string(http_answers::kBusy));
  EXPECT_TRUE(busy.keep_alive);
  waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(*refused));

  // One waiting caller gives up; a newcomer gets its place once the endpoint sees it gone.
  waiting.front()->reset();
  waiting.erase(waiting.begin());
  std::unique_ptr<RawClient> newcomer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!newcomer && std::chrono::steady_clock::now() < deadline) {
    auto client = std::make_unique<RawClient>(port);
    client->send(post_mcp(kQueryNope));
    if (!client->readable_within(std::chrono::milliseconds(500))) {
      newcomer = std::move(client);
    } else {
      EXPECT_EQ(client->read().status, 503u);
    }
  }
  release.set_value();
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(first.read().body, kNotFound);
  EXPECT_EQ(waiting.front()->read().body, kNotFound);
  EXPECT_EQ(newcomer->read().body, kNotFound);
  EXPECT_EQ(held->calls.load(), 3);  // the gone caller's call never ran
}

// Every answer to a request that asked to close, refusals included, ends the connection at
// once: the client sees the end long before the idle time-out.
TEST(McpHttp, AnswersToRequestsAskingToCloseEndTheConnection) {
  ServerWorld world;  // idle time-out 60 s
  const std::string close = "Connection: close\r\n";
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  struct Case {
    std::string name;
    std::string request;
    unsigned status;
  };
  std::vector<Case> cases = {
      {"answered", post_mcp(ping, close), 200},
      {"broken json", post_mcp("hello", close), 400},
      {"not a request", post_mcp("[]", close), 200},
      {"duplicate member", post_mcp(R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", close), 200},
      {"foreign origin", post_mcp(ping, close + "Origin: https://evil.example\r\n"), 403},
      {"rebound host",
       "POST /mcp HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\nContent-Type: application/json\r\n"
       "Content-Length: " +
           std::to_string(ping.size()) + "\r\n\r\n" + ping,
       403},
      {"wrong type", post_mcp(ping, close, "text/plain"), 415},
      {"no such path", "GET /nope HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 404},
      {"http/1.0", "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    RawClient client(world.port);
    client.send(c.request);
    RawReply reply = client.read();
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_FALSE(reply.keep_alive) << c.name;
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(10))) << c.name;
    std::cout << c.name << ": closed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms\n";
  }
}

// When the endpoint is full, a newcomer takes the place of the connection owed no answer that has
// been quiet the longest: idle keep-alive connections by when they were last answered, one
// stalled in its first headers by when it came, one sending its body by when its headers came.
// Only when every connection waits for its answer is the newcomer answered 503 and closed.
TEST(McpHttp, WhenFullTheQuietestConnectionOwedNothingGivesWay) {
  testing::ToolWorld tools;
  std::promise<void> release;
  auto held = std::make_shared<HeldTasks>(release.get_future().share());
  auto [fd, port] = ephemeral_listener();
  McpHttpServer server(std::move(fd), McpState{held, tools.history},
                       {.max_connections = 4, .idle_places = 4, .tool_threads = 1});
  const std::string ping = post_mcp(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  // The order of quiet times is the order here: the endpoint's one I/O thread answers each ping
  // before it accepts the next connection, and accepts the stalled ones in the order they came.
  std::vector<std::unique_ptr<RawClient>> quiet;
  for (int i = 0; i < 2; ++i) {
    quiet.push_back(std::make_unique<RawClient>(port));
    quiet.back()->send(ping);
    EXPECT_EQ(quiet.back()->read().status, 200u);
  }
  quiet.push_back(std::make_unique<RawClient>(port));
  quiet.back()->send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  quiet.push_back(std::make_unique<RawClient>(port));
  quiet.back()->send(ping.substr(0, ping.size() - 5));

  // Four newcomers, each with a tool call that is held in progress: each takes the place of the
  // quietest one left, in turn.
  std::vector<std::unique_ptr<RawClient>> busy;
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    busy.push_back(std::make_unique<RawClient>(port));
    busy.back()->send(post_mcp(kQueryNope));
    EXPECT_TRUE(quiet[i]->closed_within(std::chrono::seconds(10))) << i;
    for (std::size_t later = i + 1; later < quiet.size(); ++later) {
      EXPECT_FALSE(quiet[later]->readable_within(std::chrono::milliseconds(0))) << i << " " << later;
    }
  }

  RawClient extra(port);
  RawReply refused = extra.read();
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.body, "too many connections");
  EXPECT_TRUE(extra.closed_by_server());

  release.set_value();
  for (auto& client : busy) EXPECT_EQ(client->read().body, kNotFound);
  // Answered, they are owed nothing again: a newcomer gets in.
  RawClient again(port);
  again.send(ping);
  EXPECT_EQ(again.read().status, 200u);
}

TEST(McpHttp, ABrokenListenerEndsServing) {
  ServerWorld world;
  EXPECT_TRUE(world.server->serving());
  ::shutdown(world.server->listener_fd(), SHUT_RDWR);
  // The accept loop sees the failure on its own thread; wait for it with a deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (world.server->serving() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(world.server->serving());
}

}  // namespace
}  // namespace brevo::mcp
