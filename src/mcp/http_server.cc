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

namespace {

// A tool call read from a body up to this size waits for its tool thread as read; one from a
// larger body is read again there, so that no large body read as JSON waits in the queue.
constexpr std::size_t kKeptReadBytes = 16 * 1024;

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

}  // namespace

namespace detail {

// One admitted POST /mcp waiting for a thread; `rpc` once it has been read and found a tool call.
struct PostJob {
  std::shared_ptr<const http_serve::Request> request;
  std::shared_ptr<http_serve::ResponseSlot> slot;
  std::shared_ptr<const JsonRpcRequest> rpc;
};

// The endpoint's own threads for requests: the tool threads, which read requests and run tools
// (they block on the task and transcript stores), and one reader, which never runs a tool. A
// body that declares a tool call at first sight (declares_tool_call, a scan that allocates
// nothing) goes straight to the tool threads, as it would have to anyway; any other request goes
// to an idle tool thread when there is one and to the reader otherwise. The reader answers the
// protocol's own requests at once and queues tool calls for the tool threads, which take those
// first. So a ping never waits behind tool calls (only a body that declares one and then proves
// no request at all, or comes from a page of another site, is answered after its wait), a busy
// endpoint's tool calls take no extra hop, and at most tool_threads tools run at once. Each queue
// holds at most one job per open connection (a connection reads its next request only once
// answered), so both are bounded by the connection cap.
class RequestThreads {
 public:
  RequestThreads(McpState state, std::size_t tool_threads) : state_(std::move(state)) {
    threads_.emplace_back([this] { run_reader(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, tool_threads); ++i) {
      threads_.emplace_back([this] { run_tools(); });
    }
  }
  ~RequestThreads() { stop(); }
  RequestThreads(const RequestThreads&) = delete;
  RequestThreads& operator=(const RequestThreads&) = delete;

  void post(PostJob job) {
    const std::string& body = job.request->body();
    const bool tool_call = body.size() <= kKeptReadBytes && declares_tool_call(body);
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (tool_call) {
      tool_calls_.push_back(std::move(job));
      if (waiting_tool_threads_ > 0) tool_wake_.notify_one();
      return;
    }
    incoming_.push_back(std::move(job));
    if (waiting_tool_threads_ > 0) tool_wake_.notify_one();
    // More jobs than idle tool threads (which take queued tool calls first): the reader takes
    // the rest.
    if (incoming_.size() + tool_calls_.size() > waiting_tool_threads_) reader_wake_.notify_one();
  }

  // Drops the jobs still waiting and joins the threads once their current job is done.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_ && threads_.empty()) return;
      stopped_ = true;
      incoming_.clear();
      tool_calls_.clear();
      tool_wake_.notify_all();
      reader_wake_.notify_all();
    }
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  void run_reader() {
    log::ThreadSignalStack signal_stack;
    for (;;) {
      PostJob job;
      {
        std::unique_lock lock(mutex_);
        reader_wake_.wait(lock, [&] { return stopped_ || !incoming_.empty(); });
        if (stopped_) return;
        job = take(incoming_);
      }
      auto judged = judge_post(state_, *job.request);
      if (auto* answer = std::get_if<http::message_generator>(&judged)) {
        job.slot->respond(std::move(*answer));
        continue;
      }
      if (job.request->body().size() <= kKeptReadBytes) {
        job.rpc = std::make_shared<const JsonRpcRequest>(std::get<JsonRpcRequest>(std::move(judged)));
      }
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      tool_calls_.push_back(std::move(job));
      tool_wake_.notify_one();
    }
  }

  void run_tools() {
    log::ThreadSignalStack signal_stack;
    for (;;) {
      PostJob job;
      {
        std::unique_lock lock(mutex_);
        ++waiting_tool_threads_;
        tool_wake_.wait(lock, [&] { return stopped_ || !tool_calls_.empty() || !incoming_.empty(); });
        --waiting_tool_threads_;
        if (stopped_) return;
        job = take(tool_calls_.empty() ? incoming_ : tool_calls_);
      }
      const http_serve::Request& request = *job.request;
      if (job.rpc) {
        job.slot->respond(answer_rpc(state_, *job.rpc, request.version(), request.keep_alive()));
        continue;
      }
      auto judged = judge_post(state_, request);
      if (auto* rpc = std::get_if<JsonRpcRequest>(&judged)) {
        job.slot->respond(answer_rpc(state_, *rpc, request.version(), request.keep_alive()));
      } else {
        job.slot->respond(std::get<http::message_generator>(std::move(judged)));
      }
    }
  }

  static PostJob take(std::deque<PostJob>& queue) {
    PostJob job = std::move(queue.front());
    queue.pop_front();
    return job;
  }

  McpState state_;
  std::mutex mutex_;
  std::condition_variable tool_wake_;
  std::condition_variable reader_wake_;
  std::deque<PostJob> incoming_;    // read by nobody yet
  std::deque<PostJob> tool_calls_;  // tool calls, read by the reader or declared at first sight
  std::size_t waiting_tool_threads_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace detail

namespace {

using detail::RequestThreads;

class McpHandler : public http_serve::Handler {
 public:
  explicit McpHandler(std::shared_ptr<RequestThreads> threads) : threads_(std::move(threads)) {}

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

  http::message_generator unreadable_body(unsigned version, const std::string& reason) override {
    return finish(text_answer(http::status::bad_request, "Failed to buffer the request body: " + reason, version),
                  false);
  }

  bool takes_over(const http_serve::Request&) override { return false; }

  // Read on the endpoint's own threads, never on the I/O thread.
  void handle(http_serve::Request request, std::shared_ptr<http_serve::ResponseSlot> slot) override {
    threads_->post({std::make_shared<const http_serve::Request>(std::move(request)), std::move(slot), nullptr});
  }

 private:
  std::shared_ptr<RequestThreads> threads_;
};

}  // namespace

struct McpHttpServer::Impl {
  HttpServerLimits limits;
  std::shared_ptr<detail::RequestThreads> threads;
  std::unique_ptr<http_serve::Server> server;
  int fd = -1;
  bool shut = false;
};

McpHttpServer::McpHttpServer(io::UniqueFd listener, McpState state, HttpServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->fd = listener.get();
  impl_->threads = std::make_shared<detail::RequestThreads>(state, limits.tool_threads);

  http_serve::ServeLimits serve;
  serve.io_threads = std::max<std::size_t>(1, limits.io_threads);
  serve.max_connections = limits.max_connections;
  serve.idle_gives_way = true;
  serve.body_timeout = limits.body_timeout;
  serve.max_unwritten_bytes_total = limits.max_unwritten_bytes_total;
  serve.max_body_bytes = limits.max_body_bytes;
  // One request at a time per connection: a pipelining peer cannot queue more bodies.
  serve.max_pending_answers = 1;
  serve.request_timeout = limits.idle_timeout;
  // An agent sends its request headers as soon as it connects.
  serve.header_timeout = std::min<std::chrono::milliseconds>(limits.idle_timeout, std::chrono::seconds(10));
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
  auto server =
      http_serve::Server::start(std::move(listener), serve, std::make_shared<McpHandler>(impl_->threads), report);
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
  // Requests in progress answer first, within the grace time; the request threads run until then.
  if (impl_->server) impl_->server->shutdown(impl_->limits.shutdown_grace);
  impl_->threads->stop();
}

}  // namespace brevo::mcp
