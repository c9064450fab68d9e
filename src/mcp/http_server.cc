#include "mcp/http_server.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message_generator.hpp>

#include "base/http_serve/http_serve.h"
#include "base/http_serve/queued_call.h"
#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "base/memory/memory_return.h"
#include "mcp/http_answers.h"
#include "mcp/jsonrpc.h"
#include "mcp/log_channels.h"

namespace brevo::mcp {

namespace http = boost::beast::http;
using namespace http_answers;

namespace {

// A body up to this size is read on the I/O thread as it arrives: reading it takes at most a few
// hundred microseconds (about 1,400 items), and the protocol's own requests, all far smaller, are
// then answered with no hop to another thread. A larger body is read on a thread of the endpoint.
constexpr std::size_t kReadInPlaceBytes = 4 * 1024;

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

// Reads a request and answers it, running its tool when it calls one.
http::message_generator read_and_answer(const McpState& state, const http_serve::Request& request) {
  auto judged = judge_post(state, request);
  if (auto* rpc = std::get_if<JsonRpcRequest>(&judged)) {
    return answer_rpc(state, *rpc, request.version(), request.keep_alive());
  }
  return std::get<http::message_generator>(std::move(judged));
}

}  // namespace

namespace detail {

// Threads that run the calls posted to them in turn, at most `max_waiting` waiting at once. A
// call whose caller has gone is not run when its turn comes, and gives up its place in the queue
// as soon as room is needed: peers that post and leave cannot make the endpoint work for nobody,
// nor keep a new agent's call out.
class WorkLane {
 public:
  WorkLane(std::size_t threads, std::size_t max_waiting) : max_waiting_(std::max<std::size_t>(1, max_waiting)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) threads_.emplace_back([this] { run(); });
  }
  ~WorkLane() { stop(); }
  WorkLane(const WorkLane&) = delete;
  WorkLane& operator=(const WorkLane&) = delete;

  // False when the queue is full of calls still wanted: the caller answers that it is busy.
  bool post(http_serve::QueuedCall call) {
    std::lock_guard lock(mutex_);
    if (stopped_) return true;  // dropped: shutdown drops every call still waiting
    if (jobs_.size() >= max_waiting_) std::erase_if(jobs_, [](const auto& job) { return job.unwanted(); });
    if (jobs_.size() >= max_waiting_) return false;
    jobs_.push_back(std::move(call));
    wake_.notify_one();
    return true;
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
      std::optional<http_serve::QueuedCall> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
        if (stopped_) return;
        job.emplace(std::move(jobs_.front()));
        jobs_.pop_front();
      }
      (*job)();
    }
  }

  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<http_serve::QueuedCall> jobs_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

// Where each admitted POST /mcp is read and answered. A protocol request (initialize, ping,
// notifications, tools/list) never waits for a tool call, and a small one for no large body:
//   - a body that declares a tool call at first sight (declares_tool_call, a scan that allocates
//     nothing) goes to the tool lane unread, as it would have to anyway;
//   - any other small body is read on the I/O thread: a protocol request is answered there and
//     then, a tool call that did not declare itself goes to the tool lane as read;
//   - any other large body is read on the reading lane, one at a time, which answers a protocol
//     request and hands a tool call to the tool lane.
// Only tool calls ever enter the tool lane, so at most tool_threads tools run at once and
// nothing else waits behind them; at most one large body per lane thread is built as JSON at a
// time, and none waits in a queue built (a large tool call is read again on its tool thread).
// Each lane holds at most max_waiting_calls calls; a full one answers 503 (busy_answer).
class RequestLanes {
 public:
  RequestLanes(McpState state, std::size_t tool_threads, std::size_t max_waiting)
      : state_(std::move(state)),
        tools_(std::max<std::size_t>(1, tool_threads), max_waiting),
        reading_(1, max_waiting) {}

  void post(http_serve::Request request, std::shared_ptr<http_serve::ResponseSlot> slot) {
    // A tool call is read on its tool thread, whatever its size: reading it here would only move
    // that work onto the I/O threads, which every connection shares.
    if (declares_tool_call(request.body())) {
      post_tool_read(std::make_shared<const http_serve::Request>(std::move(request)), std::move(slot));
      return;
    }
    if (request.body().size() <= kReadInPlaceBytes) {
      auto judged = judge_post(state_, request);
      if (auto* answer = std::get_if<http::message_generator>(&judged)) {
        slot->respond(std::move(*answer));
        return;
      }
      auto rpc = std::make_shared<const JsonRpcRequest>(std::get<JsonRpcRequest>(std::move(judged)));
      queue(tools_, slot, request.version(), request.keep_alive(),
            [state = state_, rpc, version = request.version(), keep_alive = request.keep_alive(), slot] {
              slot->respond(answer_rpc(state, *rpc, version, keep_alive));
            });
      return;
    }
    auto held = std::make_shared<const http_serve::Request>(std::move(request));
    queue(reading_, slot, held->version(), held->keep_alive(), [this, held, slot]() mutable {
      auto judged = judge_post(state_, *held);
      if (auto* answer = std::get_if<http::message_generator>(&judged)) {
        slot->respond(std::move(*answer));
        memory::large_work_ended(held->body().size());
        return;
      }
      post_tool_read(std::move(held), std::move(slot));
    });
  }

  // Drops the jobs still waiting and joins the threads once their current job is done.
  void stop() {
    reading_.stop();
    tools_.stop();
  }

 private:
  void post_tool_read(std::shared_ptr<const http_serve::Request> held, std::shared_ptr<http_serve::ResponseSlot> slot) {
    unsigned version = held->version();
    bool keep_alive = held->keep_alive();
    queue(tools_, slot, version, keep_alive, [state = state_, held = std::move(held), slot] {
      slot->respond(read_and_answer(state, *held));
      memory::large_work_ended(held->body().size());
    });
  }

  // Every call of the endpoint is skipped once its caller has gone, tools that change something
  // (submit_task, save_result) included: an agent whose connection broke never learns the
  // outcome and calls again, so running the lost call as well would submit or save twice.
  static void queue(WorkLane& lane, const std::shared_ptr<http_serve::ResponseSlot>& slot, unsigned version,
                    bool keep_alive, std::function<void()> work) {
    if (!lane.post(http_serve::QueuedCall(slot, http_serve::IfGone::Skip, std::move(work)))) {
      slot->respond(finish(busy_answer(version), keep_alive));
    }
  }

  McpState state_;
  WorkLane tools_;
  WorkLane reading_;
};

}  // namespace detail

namespace {

using detail::RequestLanes;

class McpHandler : public http_serve::Handler {
 public:
  explicit McpHandler(std::shared_ptr<RequestLanes> lanes) : lanes_(std::move(lanes)) {}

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

  // A head the parser cannot read (a control byte in a field, say). The routes that read no
  // body look at nothing of the request; POST /mcp judges its content type first, then the first
  // Origin decides: one read already is judged as usual, and an Origin that cannot be read
  // (a control byte is outside tab and 0x20..0x7E) is refused. Anything else is a bad request.
  // The rest of the head is unread, so the connection closes after.
  http::message_generator unreadable_head(const http_serve::RequestHeader& header, std::string_view field) override {
    unsigned version = header.version();
    if (field.empty()) return finish(text_answer(http::status::bad_request, "Invalid request header", version), false);
    Route route = route_of(header);
    if (route != Route::McpPost) return finish(fixed_answer(route, version), false);
    if (header.find(http::field::content_type) != header.end() && !is_json_content_type(header)) {
      return finish(text_answer(http::status::unsupported_media_type, std::string(kWrongContentType), version), false);
    }
    bool origin_read = header.find(http::field::origin) != header.end();
    if ((origin_read && screen_sender(header) == Screen::BadOrigin) ||
        (!origin_read && boost::beast::iequals(field, "origin"))) {
      return finish(json_answer(http::status::forbidden, R"({"error":"Invalid origin"})", version), false);
    }
    return finish(text_answer(http::status::bad_request, "Invalid request header", version), false);
  }

  bool takes_over(const http_serve::Request&) override { return false; }

  void handle(http_serve::Request request, std::shared_ptr<http_serve::ResponseSlot> slot) override {
    lanes_->post(std::move(request), std::move(slot));
  }

 private:
  std::shared_ptr<RequestLanes> lanes_;
};

}  // namespace

struct McpHttpServer::Impl {
  HttpServerLimits limits;
  std::shared_ptr<detail::RequestLanes> lanes;
  std::unique_ptr<http_serve::Server> server;
  int fd = -1;
  bool shut = false;
};

McpHttpServer::McpHttpServer(io::UniqueFd listener, McpState state, HttpServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->fd = listener.get();
  impl_->lanes = std::make_shared<detail::RequestLanes>(state, limits.tool_threads, limits.max_waiting_calls);

  http_serve::ServeLimits serve;
  serve.io_threads = std::max<std::size_t>(1, limits.io_threads);
  serve.max_connections = limits.max_connections;
  serve.idle_places = limits.idle_places;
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
      http_serve::Server::start(std::move(listener), serve, std::make_shared<McpHandler>(impl_->lanes), report);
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
  // Requests in progress answer first, within the grace time; the lanes' threads run until then.
  if (impl_->server) impl_->server->shutdown(impl_->limits.shutdown_grace);
  impl_->lanes->stop();
}

}  // namespace brevo::mcp
