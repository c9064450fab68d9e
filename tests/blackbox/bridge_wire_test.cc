// The real program's bridge under the requests that used to break it: every HTTP/1.x form,
// bodies from clients without the token, payloads nested deep enough to overflow a stack, bodies
// large enough to fill memory, and running out of descriptors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "tests/blackbox/black_box_app.h"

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
    auto pool = db::init_database(home / "data" / "com.brevoscribe");
    ASSERT_TRUE(pool);
    auto repository = history::sqlite_history_repository_new(*pool);
    history::HistoryRecord record;
    record.task_id = "task-long";
    record.file_path = (home / "meeting.wav").string();
    record.file_name = "meeting.wav";
    record.file_size = 10;
    record.created_at_ms = 1000;
    record.completed_at_ms = 2000;
    for (int i = 0; i < 3000; ++i) {
      record.segments.push_back(history::transcript_segment_new(i * 60'000, i * 60'000 + 59'000, 1 + i % 3, minute));
    }
    ASSERT_TRUE(repository->save_transcription(record));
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

}  // namespace
}  // namespace brevo::blackbox
