#include "shell/bridge/routes.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <nlohmann/json.hpp>

#include "base/http_serve/queued_call.h"
#include "base/log/log.h"
#include "base/memory/memory_return.h"
#include "shell/assets/asset_file.h"
#include "shell/assets/byte_range.h"
#include "shell/assets/content_type.h"
#include "shell/assets/file_range_body.h"
#include "shell/bridge/json_bounds.h"
#include "shell/bridge/percent_encoding.h"
#include "shell/bridge/request_guard.h"
#include "shell/bridge/session_token.h"
#include "shell/log_channels.h"

namespace brevo::shell::detail {

namespace {

namespace http = boost::beast::http;
namespace fs = std::filesystem;

// What an answer needs of its request after the request itself is gone.
struct RequestInfo {
  unsigned version = 11;
  bool keep_alive = true;
  bool head = false;
};

RequestInfo info_of(const Request& request) {
  return {request.version(), request.keep_alive(), request.method() == http::verb::head};
}

http::message_generator string_response(const RequestInfo& info, http::status status, std::string_view type,
                                        std::string body) {
  http::response<http::string_body> response{status, info.version};
  response.set(http::field::content_type, type);
  response.keep_alive(info.keep_alive);
  if (info.head) {
    response.content_length(body.size());
  } else {
    response.body() = std::move(body);
    response.prepare_payload();
  }
  return response;
}

http::message_generator text(const RequestInfo& info, http::status status, std::string body) {
  return string_response(info, status, "text/plain; charset=utf-8", std::move(body));
}

http::message_generator json_response(const RequestInfo& info, http::status status,
                                      const nlohmann::ordered_json& value) {
  http::response<http::string_body> response{status, info.version};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(info.keep_alive);
  response.body() = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.prepare_payload();
  // A large answer's making (the record read, its JSON value) has ended; the value goes with
  // the caller, the text once written.
  memory::large_work_ended(response.body().size());
  return response;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view header(const RequestHeader& request, http::field field) {
  auto found = request.find(field);
  return found == request.end() ? std::string_view{} : std::string_view(found->value());
}

// ---- commands -------------------------------------------------------------------------------

// A JSON body up to this size is read where it arrives: that takes microseconds, and nearly every
// command the page sends is a few hundred bytes. Larger ones are read on a command thread.
constexpr std::size_t kInlineParseBytes = 16 * 1024;

// Runs a command whose arguments are read.
void run_command(const BridgeShared& shared, const RequestInfo& info, const std::string& name, CommandPayload payload,
                 std::shared_ptr<ResponseSlot> slot) {
  CommandReply reply(
      [info, slot](const CommandOutcome& outcome) {
        if (outcome) {
          slot->respond(json_response(info, http::status::ok, *outcome));
        } else {
          slot->respond(json_response(info, http::status::bad_request, outcome.error()));
        }
      },
      [slot] { return slot->abandoned(); });
  CommandCall call{name, std::move(payload), shared.config.app, reply};
  auto not_found = [&] { reply.reject(nlohmann::ordered_json(fmt::format("Command {} not found", name))); };

  try {
    if (name.starts_with("plugin:")) {
      if (auto allowed = shared.config.grants.check(name, CallerContext{}); !allowed) {
        reply.reject(nlohmann::ordered_json(allowed.error()));
        return;
      }
      if (!shared.config.plugins->route(std::move(call))) not_found();
      return;
    }
    if (!shared.config.invoke(std::move(call))) not_found();
  } catch (const std::exception& e) {
    log::error(logs::kBridge, "[shell][bridge] command_failed command={} error={}", name, e.what());
    reply.reject(nlohmann::ordered_json(fmt::format("Command {} failed: {}", name, e.what())));
  }
}

// A JSON body as the command's arguments; a body that is not is answered 400 here.
std::optional<nlohmann::json> read_json_body(const RequestInfo& info, std::string_view body, ResponseSlot& slot) {
  auto parsed = read_bounded_json(body, {.bounds = kCommandJsonBounds});
  if (!parsed) {
    slot.respond(
        json_response(info, http::status::bad_request, fmt::format("invalid JSON body: {}", parsed.error().text)));
    return std::nullopt;
  }
  return std::move(parsed->value);
}

void answer_command(const std::shared_ptr<const BridgeShared>& shared, Request& request, std::string_view encoded_name,
                    std::shared_ptr<ResponseSlot> slot) {
  RequestInfo info = info_of(request);
  auto name = percent_decode(encoded_name);
  if (!name || name->empty()) {
    slot->respond(json_response(info, http::status::bad_request, "invalid command name"));
    return;
  }
  std::string& body = request.body();
  if (body.empty()) {
    run_command(*shared, info, *name, nlohmann::json::object(), std::move(slot));
    return;
  }
  if (header(request, http::field::content_type).starts_with("application/octet-stream")) {
    run_command(*shared, info, *name, RawBytes{std::move(body)}, std::move(slot));
    return;
  }
  if (body.size() <= kInlineParseBytes) {
    if (auto args = read_json_body(info, body, *slot)) run_command(*shared, info, *name, std::move(*args), slot);
    return;
  }
  // A large body may take a while to read as JSON: on a command thread, never on one of the
  // bridge's few I/O threads, which every other request of the page waits for. A read whose
  // caller has gone meanwhile is not parsed; a change is, and is made.
  bool reads_only = shared->config.reads_only && shared->config.reads_only(*name);
  http_serve::QueuedCall parse(
      [slot] { return slot->abandoned(); }, reads_only ? http_serve::IfGone::Skip : http_serve::IfGone::Run,
      [shared, info, name = std::move(*name), body = std::make_shared<std::string>(std::move(body)), slot]() {
        auto args = read_json_body(info, *body, *slot);
        const std::size_t read_bytes = body->size();
        std::string().swap(*body);  // not kept while the command runs
        if (args) run_command(*shared, info, name, std::move(*args), slot);
        memory::large_work_ended(read_bytes);
      });
  boost::asio::post(shared->config.app->runtime().async_pool(), [parse = std::move(parse)] { parse(); });
}

// ---- media assets ---------------------------------------------------------------------------

// Made when the answer's turn to be written comes, so an answer waiting behind others on its
// connection holds no open file.
http::message_generator answer_asset(const BridgeShared& shared, const RequestInfo& info, std::string_view encoded_path,
                                     std::string_view range_header) {
  auto decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) {
    return text(info, http::status::bad_request, "bad asset path");
  }
  fs::path path = decoded->starts_with('/') ? fs::path(*decoded) : fs::path("/" + *decoded);
  auto opened = open_granted_asset(*shared.config.assets, path);
  if (!opened) {
    if (opened.error() == AssetRefusal::Forbidden) return text(info, http::status::forbidden, "asset not allowed");
    if (opened.error() == AssetRefusal::NotFound) return text(info, http::status::not_found, "asset not found");
    return text(info, http::status::internal_server_error, "asset unreadable");
  }
  const std::uint64_t size = opened->size;
  const fs::path& resolved = opened->real_path;

  RangeRequest range = parse_range(range_header, size);
  if (std::holds_alternative<Unsatisfiable>(range)) {
    http::response<http::string_body> response{http::status::range_not_satisfiable, info.version};
    response.set(http::field::content_range, fmt::format("bytes */{}", size));
    response.keep_alive(info.keep_alive);
    response.prepare_payload();
    return response;
  }
  ByteRange span = std::holds_alternative<ByteRange>(range) ? std::get<ByteRange>(range) : ByteRange{0, size - 1};
  bool partial = std::holds_alternative<ByteRange>(range);
  std::uint64_t length = size == 0 ? 0 : span.length();
  http::status status = partial ? http::status::partial_content : http::status::ok;
  auto set_headers = [&](auto& response) {
    response.set(http::field::content_type, content_type_for(resolved.string()));
    response.set(http::field::accept_ranges, "bytes");
    if (partial) response.set(http::field::content_range, fmt::format("bytes {}-{}/{}", span.first, span.last, size));
    response.keep_alive(info.keep_alive);
  };
  if (info.head) {
    http::response<http::empty_body> response{status, info.version};
    set_headers(response);
    response.content_length(length);
    return response;
  }
  http::response<FileRangeBody> response{status, info.version};
  set_headers(response);
  response.body().file = std::move(opened->file);
  response.body().offset = span.first;
  response.body().length = length;
  response.prepare_payload();
  return response;
}

// ---- the embedded front end -----------------------------------------------------------------

// The build names everything under /assets/ after a hash of its content, so such a file never
// changes under its name; the pages that name them (index.html and the other documents) are
// fetched anew each time so a new build is picked up at once.
std::string_view frontend_cache_control(std::string_view file_path) {
  return file_path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache";
}

void answer_frontend(const BridgeShared& shared, const Request& request, std::string_view path, ResponseSlot& slot) {
  RequestInfo info = info_of(request);
  const EmbeddedFile* file = shared.frontend.resolve(path);
  if (file == nullptr) {
    slot.respond(text(info, http::status::not_found, "not found"));
    return;
  }
  bool brotli = accepts_brotli(header(request, http::field::accept_encoding));
  std::string body;
  if (brotli) {
    body = std::string(file->brotli);
  } else {
    auto plain = brotli_decompress(file->brotli, file->size);
    if (!plain) {  // checked when the table was loaded; kept for safety
      slot.respond(text(info, http::status::internal_server_error, "corrupt asset"));
      return;
    }
    body = std::move(*plain);
  }
  http::response<http::string_body> response{http::status::ok, info.version};
  response.set(http::field::content_type, file->content_type);
  response.set(http::field::vary, "Accept-Encoding");
  response.set(http::field::cache_control, frontend_cache_control(file->path));
  if (brotli) response.set(http::field::content_encoding, "br");
  response.keep_alive(info.keep_alive);
  if (info.head) {
    response.content_length(body.size());
  } else {
    response.body() = std::move(body);
    response.prepare_payload();
  }
  slot.respond(std::move(response));
}

}  // namespace

std::optional<http::message_generator> screen_request(const BridgeShared& shared, const RequestHeader& request,
                                                      bool keep_alive) {
  RequestInfo info{request.version(), keep_alive, request.method() == http::verb::head};
  const unsigned short port = shared.port;
  if (!host_allowed(header(request, http::field::host), port)) {
    return text(info, http::status::forbidden, "forbidden host");
  }
  auto origin = request.find(http::field::origin);
  if (origin != request.end() && !origin_allowed(std::string_view(origin->value()), port)) {
    return text(info, http::status::forbidden, "forbidden origin");
  }
  std::string_view target = request.target();
  // Only the right token passes as the start URL: a wrong one is refused here like a missing one.
  auto offered =
      request.method() == http::verb::get && path_of(target) == "/" ? query_param(target, "token") : std::nullopt;
  bool token_exchange = offered && tokens_equal(shared.config.token, *offered);
  if (!token_exchange && !carries_token(header(request, http::field::cookie),
                                        header(request, http::field::authorization), shared.config.token)) {
    return text(info, http::status::unauthorized, "unauthorized");
  }
  return std::nullopt;
}

http::message_generator plain_answer(http::status status, std::string body, unsigned version, bool keep_alive) {
  return text(RequestInfo{version, keep_alive, false}, status, std::move(body));
}

void route_request(const std::shared_ptr<const BridgeShared>& shared, Request request,
                   std::shared_ptr<ResponseSlot> slot) {
  RequestInfo info = info_of(request);
  std::string_view target = request.target();
  std::string_view path = path_of(target);

  // The tokened start URL: trade the token for the session cookie, then load the page without
  // the secret in its address.
  if (request.method() == http::verb::get && path == "/") {
    if (auto token = query_param(target, "token")) {
      if (!tokens_equal(shared->config.token, *token)) {
        slot->respond(text(info, http::status::unauthorized, "unauthorized"));
        return;
      }
      http::response<http::string_body> response{http::status::found, info.version};
      response.set(http::field::location, "/");
      response.set(http::field::set_cookie, session_cookie(shared->config.token));
      response.set(http::field::cache_control, "no-store");
      response.keep_alive(info.keep_alive);
      response.prepare_payload();
      slot->respond(std::move(response));
      return;
    }
  }

  constexpr std::string_view kIpc = "/ipc/";
  constexpr std::string_view kAsset = "/asset/";
  if (path == "/ipc/events") {
    if (request.method() != http::verb::get) {
      slot->respond(text(info, http::status::method_not_allowed, "method not allowed"));
      return;
    }
    slot->open_event_stream();
    return;
  }
  if (path.starts_with(kIpc)) {
    if (request.method() != http::verb::post) {
      slot->respond(text(info, http::status::method_not_allowed, "method not allowed"));
      return;
    }
    answer_command(shared, request, path.substr(kIpc.size()), std::move(slot));
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    slot->respond(text(info, http::status::method_not_allowed, "method not allowed"));
    return;
  }
  if (path.starts_with(kAsset)) {
    slot->respond_when_due([shared, info, encoded = std::string(path.substr(kAsset.size())),
                            range = std::string(header(request, http::field::range))] {
      return answer_asset(*shared, info, encoded, range);
    });
    return;
  }
  answer_frontend(*shared, request, path, *slot);
}

}  // namespace brevo::shell::detail
