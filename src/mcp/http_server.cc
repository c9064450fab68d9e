#include "mcp/http_server.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <boost/beast/http/message_generator.hpp>

#include "base/http_serve/http_serve.h"
#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "mcp/http_answers.h"
#include "mcp/jsonrpc.h"
#include "mcp/log_channels.h"
#include "mcp/request_json.h"

namespace brevo::mcp {

namespace http = boost::beast::http;
using namespace http_answers;

namespace detail {

// Threads of the endpoint's own for request work. Jobs wait in order; the queue holds at most
// one job per open connection (a connection reads its next request only once answered), so it
// is bounded by the connection cap.
class WorkThreads {
 public:
  explicit WorkThreads(std::size_t count) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, count); ++i) {
      threads_.emplace_back([this] { run(); });
    }
  }
  ~WorkThreads() { stop(); }
  WorkThreads(const WorkThreads&) = delete;
  WorkThreads& operator=(const WorkThreads&) = delete;

  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  // Drops the jobs still waiting and joins the threads once their current job is done.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_ && threads_.empty()) return;
      stopped_ = true;
      jobs_.clear();
      wake_.notify_all();
    }
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  void run() {
    log::ThreadSignalStack signal_stack;
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
        if (stopped_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace detail

namespace {

using detail::WorkThreads;

// A body up to this size is read as JSON on the I/O thread, in microseconds: every request of
// the protocol's own is a few hundred bytes. A larger one is read on the reader thread, so a
// slow read holds neither the I/O thread nor the tool threads.
constexpr std::size_t kQuickBodyBytes = 16 * 1024;

http::message_generator finish(Response response, bool keep_alive) {
  response.keep_alive(keep_alive);
  return http::message_generator(std::move(response));
}

// The answer to a request read, from its JSON-RPC answer (202 for a notification).
http::message_generator answer_rpc(const McpState& state, const JsonRpcRequest& rpc, unsigned version,
                                   bool keep_alive) {
  std::optional<std::string> reply = handle_jsonrpc(state, rpc);
  return finish(
      reply ? json_answer(http::status::ok, std::move(*reply), version) : empty_answer(http::status::accepted, version),
      keep_alive);
}

// One admitted POST /mcp read and judged: its answer, or, for a tool call, the request read, to
// be run on a tool thread (a tool may wait on the task and transcript stores).
std::variant<http::message_generator, JsonRpcRequest> judge_post(const McpState& state,
                                                                 const http_serve::Request& request) {
  unsigned version = request.version();
  bool keep_alive = request.keep_alive();
  auto body = read_request_json(request.body());
  if (!body) {
    return finish(
        text_answer(http::status::bad_request, "Failed to parse the request body as JSON: " + body.error(), version),
        keep_alive);
  }
  switch (screen_sender(request.base())) {
    case Screen::BadOrigin:
      return finish(json_answer(http::status::forbidden, R"({"error":"Invalid origin"})", version), keep_alive);
    case Screen::BadHost:
      return finish(json_answer(http::status::forbidden, R"({"error":"Invalid host"})", version), keep_alive);
    case Screen::Pass:
      break;
  }
  auto rpc = parse_jsonrpc_request(*body);
  if (!rpc) {
    log::warn(logs::kServer, "[mcp][server] parse request failed: {}", rpc.error());
    return finish(json_answer(http::status::ok, parse_error_response(), version), keep_alive);
  }
  if (runs_tool(*rpc)) return std::move(*rpc);
  return answer_rpc(state, *rpc, version, keep_alive);
}

class McpHandler : public http_serve::Handler {
 public:
  McpHandler(McpState state, std::shared_ptr<WorkThreads> reader, std::shared_ptr<WorkThreads> tools)
      : state_(std::move(state)), reader_(std::move(reader)), tools_(std::move(tools)) {}

  std::optional<http::message_generator> screen(const http_serve::RequestHeader& header, bool keep_alive) override {
    unsigned version = header.version();
    Route route = route_of(header);
    if (route != Route::McpPost) return finish(fixed_answer(route, version), keep_alive);
    if (!is_json_content_type(header)) {
      return finish(text_answer(http::status::unsupported_media_type, std::string(kWrongContentType), version),
                    keep_alive);
    }
    return std::nullopt;
  }

  http::message_generator too_large(unsigned version) override {
    return finish(text_answer(http::status::payload_too_large, std::string(kBodyTooLarge), version), false);
  }

  bool takes_over(const http_serve::Request&) override { return false; }

  // The protocol's own requests (initialize, ping, notifications, tools/list) are answered
  // without waiting for a tool thread: two slow tool calls must not hold up an agent's ping.
  void handle(http_serve::Request request, std::shared_ptr<http_serve::ResponseSlot> slot) override {
    if (request.body().size() <= kQuickBodyBytes) {
      unsigned version = request.version();
      bool keep_alive = request.keep_alive();
      auto judged = judge_post(state_, request);
      if (auto* answer = std::get_if<http::message_generator>(&judged)) {
        slot->respond(std::move(*answer));
        return;
      }
      // A small request read is small: the tool thread takes it as it is.
      auto rpc = std::make_shared<JsonRpcRequest>(std::get<JsonRpcRequest>(std::move(judged)));
      tools_->post([state = state_, rpc, version, keep_alive, slot = std::move(slot)] {
        slot->respond(answer_rpc(state, *rpc, version, keep_alive));
      });
      return;
    }
    // A large body is read on the reader thread. A tool call in it is read again on its tool
    // thread rather than kept while it waits: at most one large body read as JSON exists per
    // thread.
    auto held = std::make_shared<http_serve::Request>(std::move(request));
    reader_->post([state = state_, tools = tools_, held, slot = std::move(slot)] {
      auto judged = judge_post(state, *held);
      if (auto* answer = std::get_if<http::message_generator>(&judged)) {
        slot->respond(std::move(*answer));
        return;
      }
      tools->post([state, held, slot] {
        auto again = judge_post(state, *held);
        if (auto* rpc = std::get_if<JsonRpcRequest>(&again)) {
          slot->respond(answer_rpc(state, *rpc, held->version(), held->keep_alive()));
        } else {
          slot->respond(std::get<http::message_generator>(std::move(again)));
        }
      });
    });
  }

 private:
  McpState state_;
  std::shared_ptr<WorkThreads> reader_;
  std::shared_ptr<WorkThreads> tools_;
};

}  // namespace

struct McpHttpServer::Impl {
  HttpServerLimits limits;
  // Reads the bodies too large to read on the I/O thread and answers what needs no tool.
  std::shared_ptr<detail::WorkThreads> reader;
  std::shared_ptr<detail::WorkThreads> tools;
  std::unique_ptr<http_serve::Server> server;
  int fd = -1;
  bool shut = false;
};

McpHttpServer::McpHttpServer(io::UniqueFd listener, McpState state, HttpServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->fd = listener.get();
  impl_->reader = std::make_shared<detail::WorkThreads>(1);
  impl_->tools = std::make_shared<detail::WorkThreads>(limits.tool_threads);

  http_serve::ServeLimits serve;
  serve.io_threads = std::max<std::size_t>(1, limits.io_threads);
  serve.max_connections = limits.max_connections;
  serve.max_body_bytes = limits.max_body_bytes;
  // One request at a time per connection: a pipelining peer cannot queue more bodies.
  serve.max_pending_answers = 1;
  serve.request_timeout = limits.idle_timeout;
  serve.write_timeout = limits.write_timeout;
  serve.max_drained_bytes = 4 * 1024 * 1024;
  serve.drain_timeout = std::chrono::seconds(5);
  serve.stop_on_listener_error = true;
  auto report = [](const boost::system::error_code& ec, std::uint64_t count, bool fatal) {
    if (fatal) {
      log::warn(logs::kServer, "[mcp][server] stopped with error: {}", ec.message());
    } else {
      log::warn(logs::kServer, "[mcp][server] accept_failed error={} count={}", ec.message(), count);
    }
  };
  auto server = http_serve::Server::start(
      std::move(listener), serve, std::make_shared<McpHandler>(std::move(state), impl_->reader, impl_->tools), report);
  if (!server) {
    log::warn(logs::kServer, "[mcp][server] stopped with error: {}", server.error());
    return;
  }
  impl_->server = std::move(*server);
}

McpHttpServer::~McpHttpServer() { shutdown(); }

bool McpHttpServer::serving() const { return !impl_->shut && impl_->server && impl_->server->serving(); }

int McpHttpServer::listener_fd() const { return impl_->fd; }

void McpHttpServer::shutdown() {
  if (impl_->shut) return;
  impl_->shut = true;
  // Requests in progress answer first, within the grace time; the reader and tool threads run
  // until then.
  if (impl_->server) impl_->server->shutdown(impl_->limits.shutdown_grace);
  impl_->reader->stop();
  impl_->tools->stop();
}

}  // namespace brevo::mcp
