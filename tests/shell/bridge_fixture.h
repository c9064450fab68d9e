/*
 * Starts a bridge server for a test and gives the test a blocking HTTP client to talk to it. A
 * test may set configure, then calls start, which puts the token, plugin services, event hub and
 * front-end files into one configuration and stores the resulting port. The request helpers build
 * on that port and token, so they are of use only after start. The test and the server share the
 * event hub, so a test can emit directly to open streams, and fakes stand in for the URL opener
 * and the dialogs.
 */
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "shell/bridge/bridge_server.h"
#include "shell/bridge/percent_encoding.h"
#include "shell/bridge/session_token.h"
#include "shell/plugins/headless_services.h"
#include "tests/support/fake_app_handle.h"

namespace brevo::shell::testing {

namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Response = http::response<http::string_body>;

// Opens URLs nowhere; remembers them.
class RecordingOpener : public UrlOpener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return {};
  }
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override {
    // Paths land in the same list as URLs, in call order. The lock is left to open_url, since
    // std::mutex must not be locked twice by one thread.
    return open_url(path.string());
  }
  std::mutex mutex;
  std::vector<std::string> opened;
};

// Answers every dialog with a fixed pick, as a user would.
class ScriptedDialogs : public DialogProvider {
 public:
  // Set by the test before the dialog is asked for. Empty acts as a cancelled dialog: open passes
  // on the empty list, save passes nullopt. With several paths, save takes the first.
  std::vector<std::filesystem::path> pick;
  void open(OpenDialogOptions, PathsDone done) override { done(pick); }
  void save(SaveDialogOptions, PathDone done) override {
    done(pick.empty() ? std::nullopt : std::optional(pick.front()));
  }
  void message(MessageDialogOptions options, LabelDone done) override { done(options.ok_label); }
};

// How long any one exchange of a test with the server may take before it counts as a hang.
inline constexpr std::chrono::seconds kIoDeadline{20};

// A test client's socket whose blocking reads and writes fail with `timed_out` at a deadline
// instead of waiting forever. Usable wherever Beast takes a synchronous stream.
class DeadlineSocket {
 public:
  using executor_type = tcp::socket::executor_type;

  // The deadline is fixed here and covers all later reads and writes together, not each one. A new
  // DeadlineSocket on the same socket starts a new limit. The socket is only referenced and must
  // outlive this object.
  explicit DeadlineSocket(tcp::socket& socket, std::chrono::milliseconds limit = kIoDeadline)
      : socket_(socket), deadline_(std::chrono::steady_clock::now() + limit) {}

  executor_type get_executor() { return socket_.get_executor(); }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    // Waiting for readiness first is what bounds the read, as the socket itself has no time limit.
    // When the wait fails, ec is already set and no bytes are reported.
    return ready(POLLIN, ec) ? socket_.read_some(buffers, ec) : 0;
  }
  // Beast's synchronous streams need both forms, one reporting through error_code and one
  // throwing; the same goes for write_some.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    return ready(POLLOUT, ec) ? socket_.write_some(buffers, ec) : 0;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // Reads until the peer closes the connection: what arrived, or nullopt if it was still
  // open at the deadline.
  std::optional<std::string> read_to_close() {
    std::string received;
    while (true) {
      char chunk[4096];
      boost::system::error_code ec;
      std::size_t n = read_some(net::buffer(chunk), ec);
      received.append(chunk, n);
      // Tested before the general error check, because a timeout is an error too and would
      // otherwise pass for a closed connection.
      if (ec == net::error::timed_out) return std::nullopt;
      if (ec) return received;  // end of stream or reset: closed either way
    }
  }

  // Reads until `marker` has arrived `count` times in `received` (false at the deadline or
  // when the connection ends first).
  bool read_until(std::string& received, const std::string& marker, std::size_t count = 1) {
    // Counts over the whole text, including what earlier calls left in it, so count is a total and
    // not a number of new arrivals. The search moves on by one character, so overlapping matches
    // count: "aa" occurs twice in "aaa".
    auto occurrences = [&] {
      std::size_t found = 0;
      for (auto at = received.find(marker); at != std::string::npos; at = received.find(marker, at + 1)) ++found;
      return found;
    };
    // Searching the joined text again after each chunk finds a marker split across two reads.
    // Bytes after the marker stay in received for the next call.
    while (occurrences() < count) {
      char chunk[4096];
      boost::system::error_code ec;
      std::size_t n = read_some(net::buffer(chunk), ec);
      if (ec) return false;
      received.append(chunk, n);
    }
    return true;
  }

 private:
  bool ready(short events, boost::system::error_code& ec) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    pollfd watched{socket_.native_handle(), events, 0};
    // A deadline already past is clamped to 0, since a negative timeout would make poll wait
    // forever. Data that is already there can still be read then.
    int result = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (result == 0) ec = net::error::timed_out;
    if (result < 0) ec = boost::system::error_code(errno, boost::system::system_category());
    // An error or hang-up on the socket also counts as ready; the read or write that follows then
    // reports the actual cause.
    return result > 0;
  }

  tcp::socket& socket_;
  std::chrono::steady_clock::time_point deadline_;
};

// Throws if the connection fails. The io_context is never run, as only blocking calls are used,
// but it must outlive the returned socket.
inline tcp::socket connect_to(net::io_context& io, unsigned short port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  return socket;
}

struct StaticFile {
  std::string path, type, content;
};

// Front-end files compressed the way the build step does it.
class TestFrontend {
 public:
  explicit TestFrontend(std::vector<StaticFile> files) {
    for (auto& f : files) {
      std::size_t size = BrotliEncoderMaxCompressedSize(f.content.size()) + 64;
      std::string packed(size, '\0');
      // size goes in as the room available and comes back as the compressed length, which the
      // resize below cuts the buffer to.
      EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.content.size(),
                                        reinterpret_cast<const std::uint8_t*>(f.content.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(packed.data())));
      packed.resize(size);
      storage_.push_back({f.path, f.type, packed, f.content});
    }
    // A separate loop, because storage_ must have stopped growing: a reallocation moves the
    // strings, and views of short ones would then point at freed memory.
    for (const auto& s : storage_) entries_.push_back({s.path, s.type, s.packed, s.content.size()});
  }
  std::span<const EmbeddedFile> span() const { return entries_; }

 private:
  struct Stored {
    std::string path, type, packed, content;
  };
  std::vector<Stored> storage_;  // entries_ view these strings; both are filled once
  std::vector<EmbeddedFile> entries_;
};

class BridgeTest : public ::testing::Test {
 protected:
  using InvokeFn = std::function<bool(CommandCall)>;

  void start(InvokeFn invoke = nullptr, std::vector<StaticFile> files = {}) {
    // The default page lets a plain GET of "/" succeed in tests that only care about access.
    frontend = std::make_unique<TestFrontend>(
        files.empty() ? std::vector<StaticFile>{{"/index.html", "text/html; charset=utf-8", "<h1>index</h1>"}}
                      : std::move(files));
    token = *generate_session_token();
    services = PluginServices::headless(events);
    // The fakes go in before the plugin router is built from services below.
    services.opener = opener;
    services.dialogs = dialogs;
    BridgeConfig config;
    config.token = token;
    config.app = app;
    config.invoke = invoke ? invoke : [](CommandCall) { return false; };
    config.plugins = std::make_shared<PluginRouter>(services);
    config.events = events;
    config.assets = services.asset_scope;
    config.frontend = frontend->span();
    // Runs after the defaults and so overrides them. A token changed here would not reach the
    // helpers, which send the fixture's own.
    if (configure) configure(config);
    auto started = BridgeServer::start(std::move(config));
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    port = server->port();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // 11 stands for HTTP/1.1. With authorized false no cookie is set, so a test can supply its own
  // credentials or none.
  http::request<http::string_body> request(http::verb verb, const std::string& target, bool authorized = true) {
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, host());
    if (authorized) req.set(http::field::cookie, "brevoscribe_session=" + token);
    return req;
  }

  Response send(http::request<http::string_body> req) {
    net::io_context io;
    tcp::socket socket = connect_to(io, port);
    DeadlineSocket stream(socket);
    // Sets Content-Length from the body; tests that write a request themselves must do this too.
    req.prepare_payload();
    http::write(stream, req);
    boost::beast::flat_buffer buffer;
    Response res;
    http::read(stream, buffer, res);
    return res;
  }

  // The headers a raw request needs to pass the bridge's checks.
  std::string passing_headers() const {
    // Ends after the last header, without the blank line: the caller puts the request line in
    // front and adds the closing "\r\n".
    return "Host: " + host() + "\r\nCookie: brevoscribe_session=" + token + "\r\n";
  }

  Response get(const std::string& target) { return send(request(http::verb::get, target)); }

  // POST /ipc/<name> with a JSON body (or none).
  Response call(const std::string& name, const std::optional<nlohmann::json>& args = nlohmann::json::object()) {
    auto req = request(http::verb::post, "/ipc/" + percent_encode(name));
    // With nullopt neither body nor content type is sent, while the default argument sends "{}".
    if (args) {
      req.set(http::field::content_type, "application/json");
      req.body() = args->dump();
    }
    return send(std::move(req));
  }

  static nlohmann::json body_json(const Response& res) { return nlohmann::json::parse(res.body()); }

  // Applied to the configuration before the server starts.
  std::function<void(BridgeConfig&)> configure;
  testing_support::FakeApp app;
  std::shared_ptr<EventHub> events = std::make_shared<EventHub>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  PluginServices services;
  std::unique_ptr<TestFrontend> frontend;
  // Declared after frontend and app and therefore destroyed before them; its configuration holds a
  // span into frontend's data.
  std::unique_ptr<BridgeServer> server;
  std::string token;
  unsigned short port = 0;
};

// A fresh folder under the temporary folder, removed first.
inline std::filesystem::path fresh_dir(const std::string& name) {
  // The process id keeps test processes running side by side apart. Within one process the same
  // name gives the same folder, emptied again.
  auto dir = std::filesystem::temp_directory_path() / ("brevo-shell-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace brevo::shell::testing
