#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>

#include <fmt/format.h>

#include "tests/blackbox/black_box_app.h"
#include "tests/blackbox/crowds.h"
#include "tests/blackbox/stored_transcript.h"
#include "tests/support/peak_rss.h"

namespace brevo::blackbox {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One POST of a JSON-RPC body to the MCP endpoint, as an agent sends it.
HttpAnswer post_rpc(const std::string& url, const nlohmann::json& body, const std::string& origin = {}) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  std::string text = body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (!origin.empty()) headers = curl_slist_append(headers, ("Origin: " + origin).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// A POST of body text as it is to the MCP endpoint; the time it took goes to `took`.
HttpAnswer post_text(const std::string& url, const std::string& text, std::chrono::milliseconds* took = nullptr) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  // No "Expect: 100-continue": the body goes with the headers, as agents send it.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
  auto start = std::chrono::steady_clock::now();
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// Calls a page command over and over until `done`, at least `at_least` long; the slowest answer.
std::chrono::milliseconds slowest_page_answer(BlackBoxApp& app, const std::atomic<bool>& done,
                                              std::chrono::milliseconds at_least, int& calls, int& failures) {
  std::chrono::milliseconds slowest{0};
  auto until = std::chrono::steady_clock::now() + at_least;
  while (!done || std::chrono::steady_clock::now() < until) {
    auto start = std::chrono::steady_clock::now();
    auto answer = app.call("list_history");
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    slowest = std::max(slowest, took);
    ++calls;
    if (answer.status != 200) ++failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return slowest;
}

// A fresh home whose store holds "task-big": 100,000 segments, far too long for get_result to
// return inline and slow to read whole.
std::filesystem::path home_with_long_transcript(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path home = fs::temp_directory_path() / ("brevo-bb-mcp-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  std::vector<history::TranscriptSegment> segments;
  for (int i = 0; i < 100'000; ++i) {
    segments.push_back(history::transcript_segment_new(i * 3000, i * 3000 + 2500, 1 + i % 4,
                                                       "我们今天的会议主要讨论下一个季度的产品计划。"));
  }
  store_transcript(home, "task-big", home / "meeting.wav", 10, std::move(segments));
  return home;
}

std::string enable_mcp(BlackBoxApp& app) {
  if (app.call("set_mcp_enabled", {{"enabled", true}}).status != 200) return {};
  auto info = app.call("get_mcp_server_info").json();
  return info["running"] == true ? info["url"].get<std::string>() : std::string();
}

// The port of the endpoint at `url`.
unsigned short port_of(const std::string& url) {
  return static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// The page's command answers stay within this while agents load the endpoint; a loaded 2-core
// machine gets a wide margin over the usual few milliseconds.
constexpr std::chrono::milliseconds kPageAnswerBound{3000};

nlohmann::json rpc(const std::string& method, nlohmann::json params = nullptr) {
  nlohmann::json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}};
  if (!params.is_null()) body["params"] = std::move(params);
  return body;
}

TEST(BlackBoxMcp, SwitchedOnOverTheBridgeServesAgentsAndStartsAgainAtLaunch) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  EXPECT_EQ(app.call("get_mcp_server_info").body, R"({"running":false,"url":null})");
  EXPECT_EQ(app.call("get_mcp_settings").body, R"({"enabled":false})");

  EXPECT_EQ(app.call("set_mcp_enabled", {{"enabled", true}}).body, R"({"enabled":true})");
  auto info = app.call("get_mcp_server_info").json();
  ASSERT_EQ(info["running"], true) << info;
  std::string url = info["url"];
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

  auto init = post_rpc(url, rpc("initialize", {{"protocolVersion", "2025-06-18"}}));
  EXPECT_EQ(init.status, 200);
  EXPECT_EQ(init.json()["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(post_rpc(url, rpc("tools/list")).json()["result"]["tools"].size(), 4u);
  auto query = post_rpc(url, rpc("tools/call", {{"name", "query_tasks"}, {"arguments", {{"task_ids", {"nope"}}}}}));
  EXPECT_EQ(query.json()["result"]["content"][0]["text"], R"([{"status":"not_found","task_id":"nope"}])");
  auto foreign = post_rpc(url, rpc("ping"), "https://evil.example");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, R"({"error":"Invalid origin"})");
  EXPECT_EQ(app.stop(), 0);

  BlackBoxApp::Options again;
  again.home = app.home();
  BlackBoxApp restarted(again);
  ASSERT_TRUE(restarted.started()) << restarted.output();
  auto at_launch = restarted.call("get_mcp_server_info").json();
  ASSERT_EQ(at_launch["running"], true) << at_launch;
  EXPECT_EQ(post_rpc(at_launch["url"], rpc("ping")).body, R"({"jsonrpc":"2.0","id":1,"result":{}})");

  EXPECT_EQ(restarted.call("set_mcp_enabled", {{"enabled", false}}).body, R"({"enabled":false})");
  EXPECT_EQ(restarted.call("get_mcp_server_info").body, R"({"running":false,"url":null})");
  EXPECT_EQ(post_rpc(at_launch["url"], rpc("ping")).status, 0);  // nothing listens any more
}

// Eight agents each sending a 2 MiB "query_tasks" of 500,000 ids at once: they are refused on
// the endpoint's own threads, and the page's commands keep answering meanwhile.
TEST(BlackBoxMcp, HeavyToolCallsLeaveThePageAnswering) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  std::string ids;
  for (int i = 0; i < 500'000; ++i) ids += (i ? ",\"" : "\"") + std::to_string(i % 10) + "\"";
  const std::string body = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"query_tasks",)"
                           R"("arguments":{"task_ids":[)" +
                           ids + "]}}}";
  ASSERT_LE(body.size(), 2u * 1024 * 1024);

  std::atomic<bool> done{false};
  std::vector<std::future<std::pair<HttpAnswer, std::chrono::milliseconds>>> agents;
  for (int i = 0; i < 8; ++i) {
    agents.push_back(std::async(std::launch::async, [&] {
      std::chrono::milliseconds took{0};
      HttpAnswer answer = post_text(url, body, &took);
      return std::pair{answer, took};
    }));
  }
  std::thread finisher([&] {
    for (auto& agent : agents) agent.wait();
    done = true;
  });
  int calls = 0;
  int failures = 0;
  auto slowest = slowest_page_answer(app, done, std::chrono::seconds(3), calls, failures);
  finisher.join();

  std::chrono::milliseconds longest_call{0};
  for (auto& agent : agents) {
    auto [answer, took] = agent.get();
    longest_call = std::max(longest_call, took);
    EXPECT_EQ(answer.status, 200);
    auto reply = answer.json();
    EXPECT_EQ(reply["id"], 7) << answer.body.substr(0, 200);
    EXPECT_EQ(reply["error"]["code"], -32602) << answer.body.substr(0, 200);
  }
  std::cout << "8 x 2 MiB query_tasks: slowest agent answer " << longest_call.count() << " ms; list_history " << calls
            << " calls, slowest " << slowest.count() << " ms\n";
  EXPECT_EQ(failures, 0);
  EXPECT_LT(slowest, kPageAnswerBound);
  EXPECT_EQ(app.stop(), 0);
}

// 5 waves of 30 connections each post a 2 MiB tool call (a save_result of a long transcript to a
// file of its own) and reset once it is taken in. Calls whose caller has gone are not run: the
// files show how many ran, and a fresh agent's small tool call is answered right after the few
// that had started.
TEST(BlackBoxMcp, ToolCallsWhoseCallersHaveGoneAreNotRun) {
  namespace fs = std::filesystem;
  fs::path home = fs::temp_directory_path() / ("brevo-bb-mcp-gone-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "out");
  {
    std::vector<history::TranscriptSegment> segments;
    for (int i = 0; i < 60'000; ++i) {
      segments.push_back(history::transcript_segment_new(i * 3000, i * 3000 + 2500, 1 + i % 4,
                                                         "我们今天的会议主要讨论下一个季度的产品计划。"));
    }
    store_transcript(home, "task-big", home / "meeting.wav", 10, std::move(segments));
  }
  BlackBoxApp::Options options;
  options.home = home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  const auto port = port_of(url);

  auto call_text = [&](const std::string& body) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const int kWaves = 5;
  const int kWave = 30;
  std::atomic<int> sent_whole{0};
  // One caller: posts its call whole, waits until the endpoint has every byte, then gives up
  // with a reset.
  auto gone_caller = [&](int wave, int i) {
    nlohmann::json body = rpc(
        "tools/call",
        {{"name", "save_result"},
         {"arguments",
          {{"task_id", "task-big"}, {"output_path", (home / "out" / fmt::format("{}-{}.txt", wave, i)).string()}}}});
    std::string text = body.dump();
    body["params"]["pad"] = std::string(2 * 1024 * 1024 - text.size() - 200, 'p');
    std::string request = call_text(body.dump());
    int fd = connect_loopback(port);
    if (fd < 0) return;
    std::size_t sent = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sent < request.size() && std::chrono::steady_clock::now() < give_up) {
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    }
    if (sent == request.size()) {
      ++sent_whole;
      int unsent = 1;
      while (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // read in from the socket
    }
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  };
  for (int wave = 0; wave < kWaves; ++wave) {
    std::vector<std::thread> callers;
    for (int i = 0; i < kWave; ++i) callers.emplace_back(gone_caller, wave, i);
    for (auto& caller : callers) caller.join();
  }

  std::chrono::milliseconds took{0};
  auto fresh = post_text(
      url, rpc("tools/call", {{"name", "query_tasks"}, {"arguments", {{"task_ids", {"nope"}}}}}).dump(), &took);
  std::size_t written = 0;
  for (const auto& entry : fs::directory_iterator(home / "out")) written += entry.is_regular_file();
  std::cout << sent_whole.load() << " gone 2 MiB tool calls sent whole, " << written
            << " of them ran; the fresh agent's tool call answered in " << took.count() << " ms\n";
  EXPECT_EQ(fresh.status, 200);
  EXPECT_NE(fresh.body.find("not_found"), std::string::npos) << fresh.body.substr(0, 200);
  EXPECT_GE(sent_whole, kWaves * kWave / 2);
  // A call a tool thread took before the layer saw its peer leave still runs (a third to a half
  // of them on a loaded machine); with the gone rule off, four in five ran.
  EXPECT_LT(written, static_cast<std::size_t>(sent_whole.load()) * 2 / 3);
  EXPECT_EQ(app.stop(), 0);
  fs::remove_all(home);
}

// While four slow tool calls (each reads a 100,000-segment transcript) hold both tool threads
// and wait behind them, an agent's protocol requests are answered at once: every one of them is
// in before any of the tool calls is.
TEST(BlackBoxMcp, ProtocolRequestsNeverWaitForToolCalls) {
  namespace fs = std::filesystem;
  const fs::path home = home_with_long_transcript("slow");
  BlackBoxApp::Options options;
  options.home = home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());

  std::atomic<int> finished{0};
  std::vector<std::future<HttpAnswer>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::async(std::launch::async, [&] {
      auto answer =
          post_rpc(url, rpc("tools/call", {{"name", "get_result"}, {"arguments", {{"task_id", "task-big"}}}}));
      ++finished;
      return answer;
    }));
  }
  // Let the calls reach the endpoint first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  nlohmann::json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(post_rpc(url, rpc("ping")).body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(post_rpc(url, rpc("initialize")).json()["result"]["serverInfo"]["name"], "velmorante");
  EXPECT_EQ(post_rpc(url, rpc("tools/list")).json()["result"]["tools"].size(), 4u);
  EXPECT_EQ(post_rpc(url, notification).status, 202);
  auto protocol_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const int finished_meanwhile = finished.load();
  for (auto& call : slow) {
    auto answer = call.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("too long to return inline"), std::string::npos) << answer.body.substr(0, 200);
  }
  auto tools_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "four protocol requests answered in " << protocol_ms.count() << " ms; the four tool calls in "
            << tools_ms.count() << " ms\n";
  EXPECT_EQ(finished_meanwhile, 0);
  EXPECT_EQ(app.stop(), 0);
  fs::remove_all(home);
}

// While 31 clients without any token post 2 MiB bodies of 200,000 distinct member names, each
// again as soon as it is answered, a fresh agent's ping is answered in milliseconds: reading
// large bodies never holds up the protocol's own requests, nor takes more memory than the bodies.
TEST(BlackBoxMcp, LargeBodiesBeingReadHoldNoPingUp) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  std::string body = "{";
  const std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t i = 0; i < 200'000; ++i) {
    if (i > 0) body += ',';
    body += "\"k";
    for (std::size_t n = i, places = 0; places < 4; n /= digits.size(), ++places) body += digits[n % digits.size()];
    body += "\":0";
  }
  body += '}';
  ASSERT_LE(body.size(), 2u * 1024 * 1024);
  const std::size_t resident_idle = resident_bytes(app.pid());
  const std::string app_pid = std::to_string(app.pid());
  ASSERT_TRUE(testing_support::reset_peak_rss(app_pid));

  std::atomic<bool> stop{false};
  std::atomic<int> large_sent{0};  // bodies sent whole
  std::atomic<int> large_answers{0};
  struct Upload {
    std::atomic<bool>* stop;
    std::atomic<int>* sent;
    bool whole = false;
  };
  std::vector<std::thread> crowd;
  for (int i = 0; i < 31; ++i) {
    crowd.emplace_back([&] {
      CURL* curl = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
      headers = curl_slist_append(headers, "Expect:");
      std::string answer;
      Upload upload{&stop, &large_sent};
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
      // Counts each body once sent whole; once the pings are done, a client leaves without
      // waiting for its answer.
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &upload);
      curl_easy_setopt(
          curl, CURLOPT_XFERINFOFUNCTION,
          +[](void* data, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) -> int {
            auto* mine = static_cast<Upload*>(data);
            if (!mine->whole && total > 0 && now == total) {
              mine->whole = true;
              ++*mine->sent;
            }
            return mine->stop->load() ? 1 : 0;
          });
      while (!stop) {
        answer.clear();
        upload.whole = false;
        if (curl_easy_perform(curl) == CURLE_OK) ++large_answers;
      }
      curl_slist_free_all(headers);
      curl_easy_cleanup(curl);
    });
  }
  // Pings once bodies are being read as JSON: the first answers have come.
  const auto reading_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (large_answers < 1 && std::chrono::steady_clock::now() < reading_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(large_answers.load(), 1);
  const std::size_t resident_before = resident_bytes(app.pid());
  std::vector<long> took_ms;
  std::string seen;
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  for (int i = 0; i < 11; ++i) {
    std::chrono::milliseconds took{0};
    auto answer = post_text(url, ping, &took);
    took_ms.push_back(answer.body == R"({"jsonrpc":"2.0","id":1,"result":{}})" ? took.count() : 999'999);
    seen += " " + std::to_string(answer.status) + "/" + std::to_string(took.count()) + "ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::size_t resident_during = resident_bytes(app.pid());
  const std::size_t resident_peak = testing_support::peak_rss(app_pid).value_or(0);
  stop = true;
  for (auto& client : crowd) client.join();
  std::sort(took_ms.begin(), took_ms.end());
  std::cout << "pings (status/time):" << seen << "; median " << took_ms[took_ms.size() / 2] << " ms; "
            << large_sent.load() << " large bodies sent, " << large_answers.load() << " answered; resident "
            << resident_idle / (1024 * 1024) << " MiB idle, " << resident_before / (1024 * 1024)
            << " MiB at the first answer, " << resident_during / (1024 * 1024) << " MiB after the pings, "
            << resident_peak / (1024 * 1024) << " MiB at the highest\n";
  EXPECT_LT(took_ms[took_ms.size() / 2], 250);
  EXPECT_GE(large_sent.load(), 31);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The 31 bodies held whole are 62 MiB, and large bodies are built as JSON one at a time (about
  // 20 MiB each): 80 MiB in all. Four built at once take about 150 MiB, all at once 700. A
  // sanitizer keeps freed blocks in quarantine, so only plain builds check.
  EXPECT_GT(resident_peak, 0u);
  EXPECT_LT(resident_peak - std::min(resident_peak, resident_idle), std::size_t{128} << 20);
#endif
  EXPECT_EQ(app.stop(), 0);
}

// A thousand connections that agents open and leave idle take no descriptors from the page: the
// endpoint turns away those beyond its cap at once, and the page's commands answer throughout.
// The program runs with a desktop session's usual 1024 descriptors.
TEST(BlackBoxMcp, IdleAgentConnectionsLeaveThePageAnswering) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit desktop = limit;
  desktop.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
  BlackBoxApp app;
  // The test itself needs room for its thousand sockets.
  rlimit ours = limit;
  ours.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &ours), 0);
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  unsigned short port = port_of(url);

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      idle.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  std::atomic<bool> done{true};
  int calls = 0;
  int failures = 0;
  auto slowest = slowest_page_answer(app, done, std::chrono::seconds(3), calls, failures);
  // Beyond the cap, each newcomer takes the place of the oldest silent one, which is closed.
  std::size_t turned_away = 0;
  for (int fd : idle) {
    pollfd ready{fd, POLLIN, 0};
    char head[12] = {};
    if (::poll(&ready, 1, 0) <= 0) continue;
    ssize_t got = ::recv(fd, head, sizeof head, MSG_DONTWAIT);
    if (got <= 0 || std::string_view(head, 12) == "HTTP/1.1 503") ++turned_away;
  }
  std::cout << idle.size() << " idle agent connections, " << turned_away << " closed or turned away; list_history "
            << calls << " calls, slowest " << slowest.count() << " ms\n";
  EXPECT_EQ(failures, 0);
  EXPECT_LT(slowest, kPageAnswerBound);
  EXPECT_GT(turned_away, idle.size() / 2);
  EXPECT_EQ(app.call("get_ui_theme").status, 200);
  for (int fd : idle) ::close(fd);
  // Once they are gone, agents are served again.
  EXPECT_EQ(post_rpc(url, rpc("ping")).body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(app.stop(), 0);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Agents' clients that start a request's headers, never finish them, and connect again whenever
// they are dropped: agents still get in.
TEST(BlackBoxMcp, ReconnectingSlowHeaderClientsLockNoAgentOut) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  unsigned short port = port_of(url);
  std::string health = url.substr(0, url.rfind('/')) + "/health";
  SlowHeaderCrowd crowd(port, 100, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
  while (crowd.connections() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int in_time = answered_within([&] { return send_request(health, "GET", {}, {}, std::chrono::seconds(5)); },
                                std::chrono::milliseconds(2000), 20);
  std::cout << crowd.connections() << " slow-header connections made\n";
  EXPECT_GE(in_time, 16);
  EXPECT_EQ(app.stop(), 0);
}

// Token-less clients that hold valid idle connections (each sent an `initialize` and was
// answered), and others that send valid headers and trickle the body a byte a second, all
// connecting again whenever dropped and outnumbering the endpoint's places: fresh agents still
// get in, since near the cap an answered connection leaves and one owed no answer gives way.
TEST(BlackBoxMcp, IdleAndTricklingClientsLockNoAgentOut) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  unsigned short port = port_of(url);
  const std::string initialize = rpc("initialize", {{"protocolVersion", "2025-06-18"}}).dump();
  const std::string head =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(initialize.size()) + "\r\n\r\n";
  HoldingCrowd idle(port, 200, head + initialize);
  HoldingCrowd trickling(port, 100, head, initialize);
  while (idle.connections() < 200 || trickling.connections() < 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int in_time = answered_within(
      [&] {
        return post_rpc(url, rpc("initialize", {{"protocolVersion", "2025-06-18"}}));
      },
      std::chrono::milliseconds(2000), 20);
  std::cout << idle.connections() << " idle and " << trickling.connections() << " trickling connections made\n";
  EXPECT_GE(in_time, 16);
  EXPECT_EQ(app.stop(), 0);
}

// One POST /mcp request as an agent's HTTP client writes it, keep-alive.
std::string mcp_request(unsigned short port, const nlohmann::json& body) {
  std::string text = body.dump();
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\n\r\n" + text;
}

// 100 token-less clients that send a valid `initialize`, stay idle and connect again as soon as
// they are dropped: an agent on a keep-alive connection, calling every 0.5 s (or sooner) for 15 s
// and opening a new connection when it finds its own closed before it sends, loses no call.
// Nothing is closed under a request on its way.
TEST(BlackBoxMcp, ReconnectingIdleClientsFailNoAgentCall) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  const unsigned short port = port_of(url);
  HoldingCrowd crowd(port, 100, mcp_request(port, rpc("initialize", {{"protocolVersion", "2025-06-18"}})));
  while (crowd.connections() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  KeepAliveClient agent(port);
  const std::string query = mcp_request(
      port, rpc("tools/call", {{"name", "query_tasks"}, {"arguments", {{"task_ids", nlohmann::json::array()}}}}));
  // Every 0.5 s, and sooner now and then: a connection closed under a request on its way is
  // caught whenever the next request follows its answer closely.
  const std::vector<int> pauses_ms = {500, 0, 500, 1, 500, 3, 500, 10, 500, 30, 500, 100};
  int lost = 0;
  int calls = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       std::chrono::steady_clock::now() < until; ++calls) {
    auto answer = agent.call(query);
    if (answer.status != 200) ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauses_ms[calls % pauses_ms.size()]));
  }
  std::cout << lost << " of " << calls << " calls lost; the agent opened " << agent.connections()
            << " connections; the crowd " << crowd.connections() << "\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(app.stop(), 0);
}

// The same crowd, and an agent on the official SDK client (one session, a call every 0.5 s): no
// call fails, its first (the SDK's initialize) included.
TEST(BlackBoxMcp, ReconnectingIdleClientsFailNoSdkAgentCall) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  const unsigned short port = port_of(url);
  HoldingCrowd crowd(port, 100, mcp_request(port, rpc("initialize", {{"protocolVersion", "2025-06-18"}})));
  while (crowd.connections() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string command =
      std::string("node ") + BREVO_SDK_AGENT_SCRIPT + " " + BREVO_MCP_SDK_DIR + " " + std::to_string(port) + " 15 2>&1";
  std::string printed;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe.get())) printed += chunk;
  }
  std::cout << printed;
  auto at = printed.find(R"({"calls")");
  ASSERT_NE(at, std::string::npos) << printed;
  auto result = nlohmann::json::parse(printed.substr(at), nullptr, false);
  ASSERT_TRUE(result.is_object()) << printed;
  EXPECT_GT(result["calls"].get<int>(), 20);
  EXPECT_EQ(result["failed"].get<int>(), 0) << printed;
  EXPECT_EQ(app.stop(), 0);
}

// 32 token-less clients each loop a tool call on a 100,000-segment record (get_result, which
// finds it too long to return inline): each is owed its answer and none may give way, yet fresh
// agents get in: their `initialize` is answered within 2 s, and their tool call within 10 s, in
// its turn after the calls queued before it on the tool threads.
TEST(BlackBoxMcp, SlowToolCallersLockNoAgentOut) {
  namespace fs = std::filesystem;
  const fs::path home = home_with_long_transcript("places");
  BlackBoxApp::Options options;
  options.home = home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  const unsigned short port = port_of(url);
  {
    LoopingCallers slow(
        port, 32,
        mcp_request(port, rpc("tools/call", {{"name", "get_result"}, {"arguments", {{"task_id", "task-big"}}}})));
    while (slow.answered() < 32) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int in_time = answered_within(
        [&] {
          return post_rpc(url, rpc("initialize", {{"protocolVersion", "2025-06-18"}}));
        },
        std::chrono::milliseconds(2000), 10);
    auto start = std::chrono::steady_clock::now();
    auto queried = post_rpc(url, rpc("tools/call", {{"name", "query_tasks"}, {"arguments", {{"task_ids", {"nope"}}}}}));
    auto query_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "a fresh agent's query_tasks answered " << queried.status << " in " << query_ms.count()
              << " ms; slow calls answered " << slow.answered() << "\n";
    EXPECT_EQ(queried.status, 200);
    EXPECT_LT(query_ms.count(), 10'000);
    EXPECT_GE(in_time, 8);
  }
  EXPECT_EQ(app.stop(), 0);
  fs::remove_all(home);
}

// A body whose chunk size is not a number gets the endpoint's answer for a body it cannot read.
TEST(BlackBoxMcp, AMalformedChunkedBodyIsAnswered400) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());
  unsigned short port = port_of(url);
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  std::string sent = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n";
  ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
  std::string received;
  char chunk[4096];
  for (pollfd ready{fd, POLLIN, 0}; ::poll(&ready, 1, 10'000) > 0;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_TRUE(received.starts_with("HTTP/1.1 400")) << received;
  EXPECT_NE(received.find("\r\n\r\nFailed to buffer the request body: "), std::string::npos) << received;
  EXPECT_EQ(app.stop(), 0);
}

// The bytes of every log file (crash.log aside) and their text, oldest first.
std::pair<std::uintmax_t, std::string> application_logs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    auto name = entry.path().filename().string();
    if (name.ends_with(".log") && name != "crash.log") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::uintmax_t bytes = 0;
  std::string text;
  for (const auto& file : files) {
    bytes += std::filesystem::file_size(file);
    text += read_text(file);
  }
  return {bytes, text};
}

// One keep-alive connection that posts `body` to /mcp and reads each answer before the next,
// until `stop`; how many answers it read.
int post_until(unsigned short port, const std::string& body, const std::atomic<bool>& stop) {
  int fd = connect_loopback(port);
  if (fd < 0) return 0;
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  int answers = 0;
  std::string received;
  char chunk[4096];
  while (!stop) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
    // One answer: its head, then the body its Content-Length gives.
    std::size_t head_end = std::string::npos, length = 0;
    bool failed = false;
    while (!failed) {
      if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        auto at = received.find("Content-Length: ");
        length = at < head_end ? std::stoul(received.substr(at + 16)) : 0;
      }
      if (head_end != std::string::npos && received.size() >= head_end + 4 + length) break;
      pollfd ready{fd, POLLIN, 0};
      ssize_t n = ::poll(&ready, 1, 5000) > 0 ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
      if (n <= 0) failed = true;
      if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
    }
    if (failed) break;
    received.erase(0, head_end + 4 + length);
    ++answers;
  }
  ::close(fd);
  return answers;
}

std::string tool_call(const std::string& name, const nlohmann::json& arguments) {
  return nlohmann::json({{"jsonrpc", "2.0"},
                         {"id", 1},
                         {"method", "tools/call"},
                         {"params", {{"name", name}, {"arguments", arguments}}}})
      .dump();
}

// How much a flood grew the logs by, and whether the first line of start-up is still in them.
struct FloodMark {
  std::uintmax_t bytes_before;
  std::string first_line;
  explicit FloodMark(const std::filesystem::path& dir) {
    auto [bytes, text] = application_logs(dir);
    bytes_before = bytes;
    first_line = text.substr(0, text.find('\n') + 1);
  }
};

// Whatever a peer without a token makes the program write, over and over, costs the log a burst
// of lines and then a counted line now and then, never its history: 4 keep-alive connections
// sending one kind of request as fast as it is answered, each kind on a fresh program. query_tasks
// with 1,000 unknown ids writes a line per id; the start-up lines and a line of other work written
// after the flood must be there.
TEST(BlackBoxMcp, AFloodOfAnyRequestKeepsTheLogsHistory) {
  nlohmann::json unknown_ids = nlohmann::json::array();
  for (int i = 0; i < 1000; ++i) {
    std::string tail = std::to_string(i);
    unknown_ids.push_back("00000000-0000-7000-8000-" + std::string(12 - tail.size(), '0') + tail);
  }
  const std::string unknown = "00000000-0000-7000-8000-000000000001";
  // 10 s a kind: the old program wrote 13 MiB in that time for query_tasks and 9 MiB for
  // get_result. `folds`: the kind writes lines, so its count must be in the log at the end
  // (get_result of an unknown id measures the transcript before loading it, which writes none).
  struct Case {
    std::string what;
    std::string body;
    bool folds;
  };
  const std::vector<Case> cases = {
      {"query_tasks with 1,000 unknown ids", tool_call("query_tasks", {{"task_ids", unknown_ids}}), true},
      {"get_result of an unknown id", tool_call("get_result", {{"task_id", unknown}}), false},
      {"save_result of an unknown id", tool_call("save_result", {{"task_id", unknown}, {"output_path", "/tmp/x.txt"}}),
       true},
      {"submit_task of missing files", tool_call("submit_task", {{"file_paths", {"/no/such/file.wav"}}}), false},
      {"a request that is not JSON-RPC", R"({"jsonrpc":5,"method":"ping","id":1})", true},
  };
  const auto length = std::chrono::seconds(10);
  for (const auto& c : cases) {
    BlackBoxApp app;
    ASSERT_TRUE(app.started()) << app.output();
    std::string url = enable_mcp(app);
    ASSERT_FALSE(url.empty());
    unsigned short port = port_of(url);
    const FloodMark mark(app.log_dir());
    ASSERT_FALSE(mark.first_line.empty());
    std::atomic<bool> stop{false};
    std::vector<std::future<int>> clients;
    for (int i = 0; i < 4; ++i) {
      clients.push_back(std::async(std::launch::async, [&] { return post_until(port, c.body, stop); }));
    }
    std::this_thread::sleep_for(length);
    stop = true;
    int answers = 0;
    for (auto& client : clients) answers += client.get();
    EXPECT_EQ(app.call("set_mcp_enabled", {{"enabled", true}}).status, 200);
    auto [bytes_after, text_after] = application_logs(app.log_dir());
    std::cout << c.what << ": " << answers << " answered in " << length.count() << " s; the log grew by "
              << bytes_after - mark.bytes_before << " bytes\n";
    EXPECT_GT(answers, 100) << c.what;
    // A 10 MiB file keeps hundreds of times this, and the kept files together six times as much.
    EXPECT_LT(bytes_after - mark.bytes_before, 256u * 1024) << c.what;
    EXPECT_NE(text_after.find(mark.first_line), std::string::npos) << "the start-up lines are gone after " << c.what;
    EXPECT_NE(text_after.rfind("[mcp][command] set_mcp_enabled enabled=true\n"), std::string::npos) << c.what;
    EXPECT_EQ(app.stop(), 0);
    // The lines folded are counted, the count written at the latest as the program ends.
    if (c.folds) {
      EXPECT_NE(application_logs(app.log_dir()).second.find(" times in the last "), std::string::npos) << c.what;
    }
  }
}

// The same for the page's commands, sent in a loop with arguments they refuse, each command on a
// fresh program.
TEST(BlackBoxMcp, AFloodOfRefusedPageCommandsKeepsTheLogsHistory) {
  const std::string unknown = "00000000-0000-7000-8000-000000000001";
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"get_transcription_result", {{"taskId", unknown}}},
      {"delete_history_record", {{"taskId", unknown}}},
      {"rename_history_record", {{"taskId", unknown}, {"fileName", "x"}}},
      {"discard_task", {{"taskId", unknown}}},
      {"retry_task", {{"taskId", unknown}}},
      {"import_media", {{"paths", {"/no/such/file.wav"}}}},
      {"export_logs", {{"path", "/no/such/folder/out.txt"}}},
  };
  for (const auto& [command, args] : cases) {
    BlackBoxApp app;
    ASSERT_TRUE(app.started()) << app.output();
    const FloodMark mark(app.log_dir());
    ASSERT_FALSE(mark.first_line.empty());
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
      clients.emplace_back([&] {
        while (!stop) answers += app.call(command, args).status != 0;
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(6));
    stop = true;
    for (auto& client : clients) client.join();
    auto [bytes_after, text_after] = application_logs(app.log_dir());
    std::cout << command << ": " << answers << " answered; the log grew by " << bytes_after - mark.bytes_before
              << " bytes\n";
    EXPECT_GT(answers.load(), 100) << command;
    EXPECT_LT(bytes_after - mark.bytes_before, 512u * 1024) << command;
    EXPECT_NE(text_after.find(mark.first_line), std::string::npos) << "the start-up lines are gone after " << command;
    EXPECT_EQ(app.stop(), 0);
  }
}

std::filesystem::perms permissions_of(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::mask;
}

// Under the user's umask 022, files saved where the user (or an agent) chose are readable by the
// people the user shares them with (0644): the log export and an agent's save_result. The data
// and log folders stay the user's alone, every file in them included.
TEST(BlackBoxMcp, SavedFilesFollowTheUmaskAndTheDataStaysPrivate) {
  namespace fs = std::filesystem;
  const mode_t old_mask = ::umask(022);
  fs::path home = fs::temp_directory_path() / ("brevo-bb-mcp-umask-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  store_transcript(home, "task-1", home / "meeting.wav", 10,
                   {history::transcript_segment_new(0, 2500, 1, "hello there")});
  BlackBoxApp::Options options;
  options.home = home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  std::string url = enable_mcp(app);
  ASSERT_FALSE(url.empty());

  EXPECT_EQ(app.call("export_logs", {{"path", (home / "export.txt").string()}}).status, 200);
  auto saved = post_rpc(
      url, rpc("tools/call", {{"name", "save_result"},
                              {"arguments", {{"task_id", "task-1"}, {"output_path", (home / "saved.txt").string()}}}}));
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(permissions_of(home / "export.txt"), fs::perms(0644));
  EXPECT_EQ(permissions_of(home / "saved.txt"), fs::perms(0644)) << saved.body;

  for (const fs::path& folder : {app.data_dir(), app.log_dir()}) {
    EXPECT_EQ(permissions_of(folder), fs::perms(0700)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_symlink() || entry.is_socket()) continue;
      EXPECT_EQ(permissions_of(entry.path()) & fs::perms(0077), fs::perms::none) << entry.path();
    }
  }
  for (const char* name : {"velmorante.db", "velmorante.db-wal", "velmorante.db-shm", "settings.json"}) {
    EXPECT_EQ(permissions_of(app.data_dir() / name), fs::perms(0600)) << name;
  }
  EXPECT_EQ(permissions_of(app.log_dir() / "velmorante.log"), fs::perms(0600));
  EXPECT_EQ(app.stop(), 0);
  ::umask(old_mask);
  fs::remove_all(home);
}

}  // namespace
}  // namespace brevo::blackbox
