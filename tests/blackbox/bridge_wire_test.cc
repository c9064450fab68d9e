// The real program's bridge under the requests that used to break it: every HTTP/1.x form,
// bodies from clients without the token, payloads nested deep enough to overflow a stack, bodies
// large enough to fill memory, running out of descriptors, and local clients that crowd the
// bridge or never read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/black_box_app.h"
#include "tests/blackbox/crowds.h"
#include "tests/blackbox/stored_transcript.h"

namespace brevo::blackbox {
namespace {

constexpr std::chrono::seconds kDeadline{20};

// A plain TCP client of the bridge whose reads give up at a deadline.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool send_all(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything until the server closes; nullopt if it is still open at the deadline.
  std::optional<std::string> read_to_close() {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[8192];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return received;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class BlackBoxBridge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app.started()) << app.output(); }

  std::string call_text(const std::string& command, const std::string& body, const std::string& extra = "",
                        const std::string& version = "HTTP/1.1") const {
    return "POST /ipc/" + command + " " + version + "\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
           "\r\nAuthorization: Bearer " + app.token() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "\r\n" + body;
  }

  BlackBoxApp app;
};

TEST_F(BlackBoxBridge, EveryHttpFormGetsItsReply) {
  const std::string theme = R"({"uiTheme":"light"})";
  std::string pipelined;
  for (int i = 0; i < 63; ++i) pipelined += call_text("set_ui_theme", theme);
  struct Case {
    std::string name;
    std::string sent;
    std::size_t replies;
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {"Connection: close", call_text("set_ui_theme", theme, "Connection: close\r\n"), 1, "HTTP/1.1 200 OK"},
      {"HTTP/1.0", call_text("set_ui_theme", theme, "", "HTTP/1.0"), 1, "HTTP/1.0 200 OK"},
      {"64 pipelined in one write", pipelined + call_text("set_ui_theme", theme, "Connection: close\r\n"), 64,
       "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    RawClient client(app.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send_all(c.sent));
    auto received = client.read_to_close();
    ASSERT_TRUE(received.has_value()) << c.name << ": the connection was never closed";
    EXPECT_EQ(count_of(*received, c.status_line), c.replies) << c.name << "\n" << received->substr(0, 400);
    EXPECT_EQ(count_of(*received, "\"light\""), c.replies) << c.name;
  }
  EXPECT_EQ(app.call("get_ui_theme").json(), "light");
}

TEST_F(BlackBoxBridge, NoBodyIsReadWithoutTheToken) {
  // Announces a large body and never sends it: the refusal must not wait for it.
  RawClient client(app.port());
  ASSERT_TRUE(client.send_all("POST /ipc/set_ui_theme HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                              "\r\nContent-Length: 200000000\r\n\r\n"));
  auto received = client.read_to_close();
  ASSERT_TRUE(received.has_value()) << "no answer before the body";
  EXPECT_TRUE(received->starts_with("HTTP/1.1 401")) << *received;
}

TEST_F(BlackBoxBridge, DeeplyNestedPayloadsAreRefusedAndTheProgramLives) {
  std::string nested = std::string(100'000, '[') + std::string(100'000, ']');
  auto emitted = app.call("plugin:event|emit", nlohmann::json::parse(R"({"event":"deep://x"})"));
  ASSERT_EQ(emitted.status, 200) << emitted.body;
  auto refused = app.request("POST", "/ipc/plugin%3Aevent%7Cemit", R"({"event":"deep://x","payload":)" + nested + "}",
                             {"Content-Type: application/json"});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json(), "invalid JSON body: nested deeper than 128 levels");
  auto after = app.call("get_ui_theme");
  EXPECT_EQ(after.status, 200) << app.output();
}

// Sends `bytes` while reading what comes back, so an answer the bridge gives before the whole
// body is in (413) is read before the connection closes; everything received until the close.
std::optional<std::string> send_reading(unsigned short port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // in progress
  std::string received;
  std::size_t sent = 0;
  bool sending = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<std::string> result;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&watched, 1, 1000) < 0) break;
    if (watched.revents & POLLIN || watched.revents & (POLLHUP | POLLERR)) {
      char chunk[16384];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        received.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        result = received;
        break;
      }
    }
    if (sending && watched.revents & POLLOUT) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || sent == bytes.size()) sending = false;
    }
  }
  ::close(fd);
  return result;
}

// The program's resident memory, in MiB.
long resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

// `[{},{},…]`, `bytes` long.
std::string empty_objects(std::size_t bytes) {
  std::string text = "[";
  while (text.size() + 3 < bytes) text += "{},";
  text += "{}]";
  return text;
}

// The page's largest real command, a replace-all over a 3,000-segment transcript whose segments
// are each a minute of speech, goes through; bodies beyond the cap are refused unread, bodies
// that would grow into hundreds of MiB once parsed are refused before they are built, and the
// program's memory stays where it was.
TEST(BlackBoxBridgeBodies, TheLargestRealCommandFitsAndLargerBodiesCostNoMemory) {
  namespace fs = std::filesystem;
  fs::path home = fs::temp_directory_path() / ("brevo-bb-bodies-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string sentence =
      "So the main thing we need to decide today is how the release schedule for the next quarter fits the "
      "marketing plan, and I would like everyone to look at the first part of the document before we start. ";
  std::string minute;
  for (int i = 0; i < 4; ++i) minute += sentence;
  {
    std::vector<history::TranscriptSegment> segments;
    for (int i = 0; i < 3000; ++i) {
      segments.push_back(history::transcript_segment_new(i * 60'000, i * 60'000 + 59'000, 1 + i % 3, minute));
    }
    store_transcript(home, "task-long", home / "meeting.wav", 10, std::move(segments));
  }
  BlackBoxApp::Options options;
  options.home = home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  auto stored = app.call("get_transcription_result", {{"taskId", "task-long"}});
  ASSERT_EQ(stored.status, 200);
  nlohmann::json edits = nlohmann::json::array();
  std::string replaced = minute;
  for (std::size_t at = replaced.find("the"); at != std::string::npos; at = replaced.find("the", at + 3)) {
    replaced.replace(at, 3, "THE");
  }
  const nlohmann::json record = stored.json();
  for (const auto& segment : record["segments"]) edits.push_back({{"id", segment["id"]}, {"text", replaced}});
  ASSERT_EQ(edits.size(), 3000u);
  const nlohmann::json replace_all = {{"taskId", "task-long"}, {"edits", edits}};
  std::printf("replace-all over 3,000 segments: %zu bytes\n", replace_all.dump().size());
  EXPECT_EQ(app.call("update_transcription_segment_texts", replace_all).status, 200);
  auto after = app.call("get_transcription_result", {{"taskId", "task-long"}}).json();
  EXPECT_EQ(after["segments"][2999]["text"], replaced);
  const long before = resident_mib(app.pid());

  // Two 60 MB bodies at once: refused on their headers, nothing of them kept.
  const std::string huge = empty_objects(60'000'000);
  auto post = [&](const std::string& body) {
    return "POST /ipc/update_transcription_segment_texts HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
           "\r\nAuthorization: Bearer " + app.token() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string huge_request = post(huge);
  std::vector<std::future<std::optional<std::string>>> senders;
  for (int i = 0; i < 2; ++i) {
    senders.push_back(std::async(std::launch::async, [&] { return send_reading(app.port(), huge_request); }));
  }
  for (auto& sender : senders) {
    auto received = sender.get();
    ASSERT_TRUE(received.has_value()) << "no answer";
    EXPECT_TRUE(received->starts_with("HTTP/1.1 413")) << received->substr(0, 200);
  }
  // Within the cap, but a value far beyond any real one's count of items.
  auto dense = app.request("POST", "/ipc/update_transcription_segment_texts", empty_objects(16'000'000),
                           {"Content-Type: application/json"});
  EXPECT_EQ(dense.status, 400);
  EXPECT_EQ(dense.json(), "invalid JSON body: more than 262144 items");

  EXPECT_EQ(app.call("get_ui_theme").status, 200);
  const long settled = resident_mib(app.pid());
  std::printf("resident memory: %ld MiB before the large bodies, %ld MiB after\n", before, settled);
  EXPECT_LT(settled - before, 200);
  EXPECT_EQ(app.stop(), 0);
  fs::remove_all(home);
}

TEST_F(BlackBoxBridge, ListensOnLoopbackOnly) {
  // Every listening socket of the bridge's port, IPv4 and IPv6, is bound to 127.0.0.1.
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", app.port());
  std::vector<std::string> local_addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.ends_with(std::string(":") + port_hex)) local_addresses.push_back(local);
    }
  }
  EXPECT_EQ(local_addresses, (std::vector<std::string>{std::string("0100007F:") + port_hex}));
}

TEST_F(BlackBoxBridge, RunningOutOfDescriptorsNeitherSpinsNorFloodsTheLog) {
  // Leave the program only a few free descriptors, then keep more connections waiting than it
  // can take: accepting fails with "Too many open files" for as long as they wait.
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(app.pid()) + "/fd")) {
    ++open_now;
  }
  rlimit before{};
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  rlimit limit{open_now + 8, before.rlim_max};
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 64; ++i) crowd.push_back(std::make_unique<RawClient>(app.port()));

  // Wait for the first failure to reach the log, then let the failures go on for a while.
  const auto log_file = app.log_dir() / "velmorante.log";
  auto read_log = [&] {
    std::ifstream in(log_file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (count_of(read_log(), "accept_failed") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(count_of(read_log(), "accept_failed"), 0u);
  // An observation window, not a synchronisation: a spinning accept loop logs thousands of
  // failures in it, a throttled one at most one more.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LE(count_of(read_log(), "accept_failed"), 2u) << "accept failures logged in about two seconds";

  // Descriptors back: the waiting connections are served.
  crowd.clear();
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  bool served = false;
  deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!served && std::chrono::steady_clock::now() < deadline) served = app.call("get_ui_theme").status == 200;
  EXPECT_TRUE(served);
}

// Sends `requests` again and again on `fds` for about `spell`, as fast as each socket takes them,
// never reading; a socket the program closes is left closed.
void pipeline_unread(std::vector<int>& fds, const std::string& requests, std::chrono::milliseconds spell) {
  auto until = std::chrono::steady_clock::now() + spell;
  while (std::chrono::steady_clock::now() < until) {
    bool any = false;
    for (int& fd : fds) {
      if (fd < 0) continue;
      ssize_t n = ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        ::close(fd);
        fd = -1;
      }
      any = true;
    }
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

constexpr std::chrono::milliseconds kPageBound{2000};

// Clients without the token that pipeline requests and never read their refusals, more of them
// than the bridge has room for: a refusal ends such a connection, and a fresh page connection
// takes the place of one that has earned nothing.
TEST_F(BlackBoxBridge, UnreadRefusalsLockNobodyOut) {
  const std::string refused = "GET /ipc/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n\r\n";
  std::string burst;
  for (int i = 0; i < 64; ++i) burst += refused;
  std::vector<int> held;
  for (int i = 0; i < 130; ++i) {
    int fd = connect_loopback(app.port(), 4096);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  pipeline_unread(held, burst, std::chrono::seconds(2));
  int in_time = answered_within([&] { return fresh_page_call(app, "get_ui_theme"); }, kPageBound);
  pipeline_unread(held, burst, std::chrono::milliseconds(200));
  int still = answered_within([&] { return fresh_page_call(app, "get_ui_theme"); }, kPageBound);
  for (int fd : held) {
    if (fd >= 0) ::close(fd);
  }
  EXPECT_GE(in_time, 8);
  EXPECT_GE(still, 8);
}

// Clients that start a request's headers, never finish them, and connect again whenever they are
// dropped: the page still gets in.
TEST_F(BlackBoxBridge, ReconnectingSlowHeaderClientsLockNobodyOut) {
  SlowHeaderCrowd crowd(app.port(), 200, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n");
  while (crowd.connections() < 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int in_time = answered_within([&] { return fresh_page_call(app, "get_ui_theme"); }, kPageBound, 20);
  std::printf("%d slow-header connections made\n", crowd.connections());
  EXPECT_GE(in_time, 16);
}

// A body whose chunk size is not a number is answered, not met with a silent close.
TEST_F(BlackBoxBridge, AMalformedChunkedBodyIsAnswered400) {
  RawClient client(app.port());
  ASSERT_TRUE(client.send_all("POST /ipc/get_ui_theme HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                              "\r\nAuthorization: Bearer " + app.token() +
                              "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "zz\r\n{}\r\n0\r\n\r\n"));
  auto received = client.read_to_close();
  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(received->starts_with("HTTP/1.1 400")) << *received;
  EXPECT_NE(received->find("unreadable request body: "), std::string::npos) << *received;
  EXPECT_EQ(app.call("get_ui_theme").status, 200);
}

namespace fs = std::filesystem;

// A home whose database holds one transcript of `segments` segments of `text`, its source
// `source_bytes` long.
struct PreparedHome {
  fs::path home;
  fs::path source;
  PreparedHome(const std::string& name, std::size_t segments, const std::string& text, std::size_t source_bytes) {
    home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    source = home / "meeting.wav";
    std::ofstream(source) << std::string(source_bytes, 'a');
    std::vector<history::TranscriptSegment> stored;
    for (std::size_t i = 0; i < segments; ++i) {
      stored.push_back(history::transcript_segment_new(i * 1000, i * 1000 + 900, 1, text));
    }
    store_transcript(home, "task-1", source, source_bytes, std::move(stored));
  }
  ~PreparedHome() { fs::remove_all(home); }
};

// One connection asks for a large transcript 64 times in one write and never reads: the bridge
// makes one answer at a time and stops reading while it is not taken, so memory stays bounded
// and the page is answered meanwhile.
TEST(BlackBoxBridgeUnread, APipelineOfLargeAnswersHoldsBoundedMemory) {
  PreparedHome prepared("brevo-bb-unread", 40'000, std::string(220, 't'), 10);
  BlackBoxApp::Options options;
  options.home = prepared.home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  auto whole = app.call("get_transcription_result", {{"taskId", "task-1"}});
  ASSERT_EQ(whole.status, 200);
  std::printf("one answer holds %zu bytes\n", whole.body.size());
  ASSERT_GT(whole.body.size(), 10'000'000u);
  const std::size_t before = resident_bytes(app.pid());

  const std::string body = R"({"taskId":"task-1"})";
  std::string pipelined;
  for (int i = 0; i < 64; ++i) {
    pipelined += "POST /ipc/get_transcription_result HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                 "\r\nAuthorization: Bearer " + app.token() +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                 body;
  }
  int fd = connect_loopback(app.port(), 4096);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pipelined.size()));

  std::size_t most = before;
  int in_time = answered_within(
      [&] {
        most = std::max(most, resident_bytes(app.pid()));
        return fresh_page_call(app, "get_ui_theme");
      },
      kPageBound, 12, std::chrono::milliseconds(800));
  most = std::max(most, resident_bytes(app.pid()));
  ::close(fd);
  std::printf("resident memory %zu MiB before, at most %zu MiB while the answers were owed\n", before >> 20,
              most >> 20);
  EXPECT_LT(most - before, 300u << 20);
  EXPECT_GE(in_time, 10);
  EXPECT_EQ(app.stop(), 0);
}

// 120 connections with the token each pipeline requests for a 25 MB answer and read it a byte a
// second: the answers held unwritten are bounded over all connections together (the slowest
// readers are dropped), and the page's own commands are answered while the slow readers hold on.
TEST(BlackBoxBridgeUnread, ManySlowReadersOfLargeAnswersHoldBoundedMemory) {
  PreparedHome prepared("brevo-bb-slow-readers", 100'000, std::string(220, 't'), 10);
  BlackBoxApp::Options options;
  options.home = prepared.home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  auto whole = app.call("get_transcription_result", {{"taskId", "task-1"}});
  ASSERT_EQ(whole.status, 200);
  ASSERT_GT(whole.body.size(), 25'000'000u);
  whole = {};
  const std::size_t before = resident_bytes(app.pid());

  const std::string body = R"({"taskId":"task-1"})";
  std::string pipelined;
  for (int i = 0; i < 4; ++i) {
    pipelined += "POST /ipc/get_transcription_result HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                 "\r\nAuthorization: Bearer " + app.token() +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                 body;
  }
  std::vector<int> readers;
  for (int i = 0; i < 120; ++i) {
    int fd = connect_loopback(app.port(), 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pipelined.size()));
    readers.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{before};
  std::thread slow([&] {
    while (!done) {
      most = std::max(most.load(), resident_bytes(app.pid()));
      for (int& fd : readers) {
        char byte;
        if (fd < 0) continue;
        ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          ::close(fd);
          fd = -1;
        }
      }
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // Whole-transcript reads take their turn one at a time, so the page's quick commands are
  // answered from the start, while the readers' first answers are still being made.
  int in_time =
      answered_within([&] { return fresh_page_call(app, "get_ui_theme"); }, kPageBound, 10, std::chrono::seconds(1));
  done = true;
  slow.join();
  for (int fd : readers) {
    if (fd >= 0) ::close(fd);
  }
  std::printf(
      "resident memory %zu MiB before, at most %zu MiB while 120 slow readers were owed; %d of 10 page commands "
      "answered in time\n",
      before >> 20, most.load() >> 20, in_time);
  EXPECT_LT(most - before, 2048u << 20);
  EXPECT_GE(in_time, 8);
  EXPECT_EQ(app.call("get_ui_theme").status, 200);
  EXPECT_EQ(app.stop(), 0);
}

// The page saves an edit while the command threads are busy (48 searches of a long transcript
// ahead of it) and its connection closes while the save waits its turn, as when the
// window closes: the save arrived whole, so it is stored.
TEST(BlackBoxBridgeGone, APageSaveWhoseConnectionClosesWhileItWaitsIsStored) {
  PreparedHome prepared("brevo-bb-gone-save", 100'000, std::string(220, 't'), 10);
  store_transcript(
      prepared.home, "task-small", prepared.source, 10,
      {history::transcript_segment_new(0, 900, 1, "before"), history::transcript_segment_new(1000, 1900, 1, "other")});
  BlackBoxApp::Options options;
  options.home = prepared.home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  auto small = app.call("get_transcription_result", {{"taskId", "task-small"}}).json();
  const std::string segment_id = small["segments"][0]["id"];

  auto request = [&](const std::string& command, const std::string& body) {
    return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
           "\r\nAuthorization: Bearer " + app.token() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // Each connection has one command in the pool at a time: 48 of them keep the command threads
  // busy for a while (a search of the long transcript takes about 150 ms).
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i = 0; i < 48; ++i) {
    busy.push_back(std::make_unique<RawClient>(app.port()));
    ASSERT_TRUE(busy.back()->send_all(request("search_history", R"({"query":"nowhere to be found"})")));
  }

  // The save goes right behind a command answered at once: once that answer is in, the save has
  // been read too. Then the connection is reset.
  const std::string edit =
      nlohmann::json{{"taskId", "task-small"}, {"edits", {{{"id", segment_id}, {"text", "after"}}}}}.dump();
  int fd = connect_loopback(app.port());
  ASSERT_GE(fd, 0);
  const std::string sent =
      request("get_transcribe_runtime_state", "{}") + request("update_transcription_segment_texts", edit);
  ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
  pollfd answered{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&answered, 1, 20'000), 1);
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);

  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    text = app.call("get_transcription_result", {{"taskId", "task-small"}}).json()["segments"][0]["text"];
    if (text == "after") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(text, "after");
  EXPECT_EQ(app.stop(), 0);
}

// 20 connections each pipeline 64 requests for a media file and never read, in a program limited
// to 1,024 descriptors: an answer waiting behind another holds no open file, so the program keeps
// descriptors for the page.
TEST(BlackBoxBridgeUnread, UnreadMediaAnswersHoldNoFiles) {
  PreparedHome prepared("brevo-bb-assets", 1, "hello", 8 << 20);
  BlackBoxApp::Options options;
  options.home = prepared.home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  rlimit desktop{1024, 1024};
  rlimit before{};
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  desktop.rlim_max = before.rlim_max;
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, &desktop, nullptr), 0);
  ASSERT_EQ(app.call("allow_source_playback", {{"taskId", "task-1"}}).status, 200);
  const std::size_t open_before = open_descriptors(app.pid());

  std::string pipelined;
  for (int i = 0; i < 64; ++i) {
    pipelined += "GET /asset" + prepared.source.string() +
                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\nAuthorization: Bearer " +
                 app.token() + "\r\n\r\n";
  }
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) {
    int fd = connect_loopback(app.port(), 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pipelined.size()));
    held.push_back(fd);
  }
  std::size_t most = open_before;
  int in_time = answered_within(
      [&] {
        most = std::max(most, open_descriptors(app.pid()));
        return fresh_page_call(app, "get_ui_theme");
      },
      kPageBound);
  for (int fd : held) ::close(fd);
  std::printf("open descriptors %zu before, at most %zu while the media answers were owed\n", open_before, most);
  EXPECT_LT(most, open_before + 100);
  EXPECT_GE(in_time, 8);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace brevo::blackbox
