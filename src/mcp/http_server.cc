#include "mcp/http_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "mcp/http_answers.h"
#include "mcp/jsonrpc.h"
#include "mcp/log_channels.h"

namespace brevo::mcp {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace http_answers;

namespace {

constexpr std::chrono::seconds kDrainTime{5};
constexpr std::size_t kMaxDrainedBytes = 4 * 1024 * 1024;

bool out_of_resources(const boost::system::error_code& ec) {
  return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == net::error::no_buffer_space || ec == net::error::no_memory;
}

}  // namespace

class Session;

// What the acceptor, the sessions and the work handed to other threads share.
struct ServerCore {
  McpState state;
  WorkPoster post;
  HttpServerLimits limits;

  // Work that finishes on another thread posts its answer back only while the I/O context lives.
  std::mutex liveness_mutex;
  bool alive = true;

  std::mutex sessions_mutex;
  std::condition_variable sessions_changed;
  std::set<std::shared_ptr<Session>> sessions;
  std::atomic<bool> stopping{false};

  void forget(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(sessions_mutex);
    sessions.erase(session);
    sessions_changed.notify_all();
  }
};

// One client connection: a request is read (headers first, screened, then the body), answered,
// and only then is the next one read.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ServerCore> core) : stream_(std::move(socket)), core_(std::move(core)) {}

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

  // From shutdown: an idle connection closes now, a busy one after its answer.
  void stop_when_idle() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->stopping_ = true;
      if (!self->busy_) self->close();
    });
  }

  // Only once the I/O threads have ended.
  void close_now() { close(); }

 private:
  void read_header() {
    if (closed_) return;
    if (stopping_) {
      close();
      return;
    }
    busy_ = false;
    parser_.emplace();
    parser_->body_limit(boost::none);  // judged on the headers first
    stream_.expires_after(core_->limits.idle_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      close();
      return;
    }
    busy_ = true;
    const auto& header = parser_->get().base();
    unsigned version = header.version();
    Route route = route_of(header);
    bool body_pending = !parser_->is_done();
    if (route != Route::McpPost) {
      answer(fixed_answer(route, version), !body_pending);
      return;
    }
    if (!is_json_content_type(header)) {
      answer(text_answer(http::status::unsupported_media_type, std::string(kWrongContentType), version), !body_pending);
      return;
    }
    const std::uint64_t limit = core_->limits.max_body_bytes;
    if (auto length = parser_->content_length(); length && *length > limit) {
      answer(text_answer(http::status::payload_too_large, std::string(kBodyTooLarge), version), false);
      return;
    }
    if (!body_pending) {
      on_body({});
      return;
    }
    parser_->body_limit(limit);  // a chunked body shows its length only as it arrives
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code read_ec, std::size_t) { self->on_body(read_ec); });
  }

  void on_body(beast::error_code ec) {
    unsigned version = parser_->get().version();
    if (ec == http::error::body_limit) {
      answer(text_answer(http::status::payload_too_large, std::string(kBodyTooLarge), version), false);
      return;
    }
    if (ec) {
      close();
      return;
    }
    stream_.expires_never();
    auto request = parser_->release();
    auto value = parse_body_json(request.body());
    if (!value) {
      answer(
          text_answer(http::status::bad_request, "Failed to parse the request body as JSON: " + value.error(), version),
          true);
      return;
    }
    switch (screen_sender(request.base())) {
      case Screen::BadOrigin:
        answer(json_answer(http::status::forbidden, R"({"error":"Invalid origin"})", version), true);
        return;
      case Screen::BadHost:
        answer(json_answer(http::status::forbidden, R"({"error":"Invalid host"})", version), true);
        return;
      case Screen::Pass:
        break;
    }
    auto rpc = parse_jsonrpc_request(*value);
    if (!rpc) {
      log::warn(logs::kServer, "[mcp][server] parse request failed: {}", rpc.error());
      answer(json_answer(http::status::ok, parse_error_response(), version), true);
      return;
    }
    bool keep_alive = request.keep_alive();
    // The tools block on the stores: they run elsewhere, and the answer comes back here.
    core_->post([weak = weak_from_this(), core = core_, rpc = std::move(*rpc), version, keep_alive] {
      std::optional<std::string> reply = handle_jsonrpc(core->state, rpc);
      std::lock_guard lock(core->liveness_mutex);
      if (!core->alive) return;
      auto self = weak.lock();
      if (!self) return;
      net::post(self->stream_.get_executor(), [self, reply = std::move(reply), version, keep_alive]() mutable {
        Response response = reply ? json_answer(http::status::ok, std::move(*reply), version)
                                  : empty_answer(http::status::accepted, version);
        response.keep_alive(keep_alive);
        self->write(std::move(response), keep_alive);
      });
    });
  }

  // Answers the request being read; with read_rest false its body stays unread and the
  // connection closes after the answer.
  void answer(Response response, bool read_rest) {
    bool keep_alive = read_rest && response_keep_alive();
    response.keep_alive(keep_alive);
    write(std::move(response), keep_alive);
  }

  bool response_keep_alive() const { return parser_ && parser_->get().keep_alive(); }

  void write(Response response, bool keep_alive) {
    if (closed_) return;
    auto held = std::make_shared<Response>(std::move(response));
    stream_.expires_after(core_->limits.idle_timeout);
    http::async_write(stream_, *held, [self = shared_from_this(), held, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        self->finish(ec);
        return;
      }
      self->read_header();
    });
  }

  // After the last answer: stop sending, then read and drop what the client still sends (a
  // refused body) before closing. Closing with unread bytes would reset the connection, and a
  // reset can destroy the answer on its way to the client.
  void finish(beast::error_code ec) {
    if (ec) {
      close();
      return;
    }
    busy_ = false;  // owes nothing more: a shutdown may close it at once
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    if (closed_ || drained_ >= kMaxDrainedBytes) {
      close();
      return;
    }
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(64 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) {
                                self->close();
                                return;
                              }
                              self->drained_ += n;
                              self->drain();
                            });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    core_->forget(shared_from_this());
  }

  beast::tcp_stream stream_;
  std::shared_ptr<ServerCore> core_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t drained_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  bool closed_ = false;
};

struct McpHttpServer::Impl {
  std::optional<net::io_context> io{std::in_place};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work{io->get_executor()};
  std::optional<tcp::acceptor> acceptor{std::in_place, net::make_strand(*io)};
  std::optional<net::steady_timer> accept_pause{std::in_place, acceptor->get_executor()};
  std::chrono::milliseconds next_pause{50};
  std::shared_ptr<ServerCore> core;
  std::vector<std::thread> threads;
  std::atomic<bool> serving{true};
  int fd = -1;
  bool shut = false;

  void accept() {
    acceptor->async_accept(net::make_strand(*io), [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor->is_open() || core->stopping) return;
      if (ec) {
        on_accept_failed(ec);
        return;
      }
      next_pause = std::chrono::milliseconds(50);
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto session = std::make_shared<Session>(std::move(socket), core);
      {
        std::lock_guard lock(core->sessions_mutex);
        core->sessions.insert(session);
      }
      session->start();
      accept();
    });
  }

  void on_accept_failed(const boost::system::error_code& ec) {
    if (!out_of_resources(ec)) {
      // The listener itself is broken: serving ends here.
      log::warn(logs::kServer, "[mcp][server] stopped with error: {}", ec.message());
      serving = false;
      return;
    }
    // Out of descriptors: accepting again at once would only fail again at full speed.
    accept_pause->expires_after(next_pause);
    next_pause = std::min(next_pause * 2, std::chrono::milliseconds(1000));
    accept_pause->async_wait([this](boost::system::error_code wait_ec) {
      if (wait_ec || !acceptor->is_open()) return;
      accept();
    });
  }
};

McpHttpServer::McpHttpServer(io::UniqueFd listener, McpState state, WorkPoster post, HttpServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->core = std::make_shared<ServerCore>();
  impl_->core->state = std::move(state);
  impl_->core->post = std::move(post);
  impl_->core->limits = limits;
  impl_->fd = listener.get();
  boost::system::error_code ec;
  impl_->acceptor->assign(tcp::v4(), listener.release(), ec);
  if (ec) {
    log::warn(logs::kServer, "[mcp][server] stopped with error: {}", ec.message());
    impl_->serving = false;
  } else {
    impl_->accept();
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(1, limits.io_threads); ++i) {
    impl_->threads.emplace_back([io = &*impl_->io] {
      log::ThreadSignalStack signal_stack;
      io->run();
    });
  }
}

McpHttpServer::~McpHttpServer() { shutdown(); }

bool McpHttpServer::serving() const { return impl_->serving && !impl_->shut; }

int McpHttpServer::listener_fd() const { return impl_->fd; }

void McpHttpServer::shutdown() {
  if (impl_->shut) return;
  impl_->shut = true;
  auto& core = *impl_->core;
  core.stopping = true;
  net::dispatch(impl_->acceptor->get_executor(), [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor->close(ignored);
    impl->accept_pause->cancel();
  });
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(core.sessions_mutex);
    open.assign(core.sessions.begin(), core.sessions.end());
  }
  for (auto& session : open) session->stop_when_idle();
  open.clear();
  {
    // Requests in progress answer first, within the grace time.
    std::unique_lock lock(core.sessions_mutex);
    core.sessions_changed.wait_for(lock, core.limits.shutdown_grace, [&] { return core.sessions.empty(); });
  }
  impl_->work.reset();
  impl_->io->stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  {
    std::lock_guard lock(core.liveness_mutex);
    core.alive = false;
  }
  // What is left (requests past the grace time) closes while the context still exists.
  std::set<std::shared_ptr<Session>> left;
  {
    std::lock_guard lock(core.sessions_mutex);
    left.swap(core.sessions);
  }
  for (const auto& session : left) session->close_now();
  left.clear();
  impl_->accept_pause.reset();
  impl_->acceptor.reset();
  impl_->io.reset();
}

}  // namespace brevo::mcp
