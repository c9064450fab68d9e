/*
 * Runs one HTTP request through libcurl and reports the reply to the caller's handler.
 * run_exchange blocks in curl_easy_perform while the header, body and progress callbacks share one
 * Exchange on its stack. The final status is announced once, before body bytes are passed on. A
 * callback that ends the transfer sets a flag and returns a value that makes libcurl abort;
 * run_exchange reads those flags first, because the libcurl code alone does not tell the causes
 * apart.
 */
#include "ai_content/byok/http_exchange.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace brevo::byok {

namespace {

using enum ByokError::Kind;
using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void init_curl_once() {
  static std::once_flag once;
  // Global setup has to come before other libcurl use; call_once makes exchanges starting on
  // several threads wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks share during one perform.
struct Exchange {
  CURL* easy = nullptr;
  const ExchangeHandler* handler = nullptr;
  const ExchangeLimits* limits = nullptr;
  // Runs from construction, so connecting and waiting for the first header count as idle time too.
  Clock::time_point last_activity = Clock::now();
  std::optional<std::string> content_type;
  // Bytes accepted so far; never more than max_body.
  std::uint64_t body_received = 0;
  bool over_cap = false;
  bool status_seen = false;
  bool stopped_by_handler = false;
  bool idle_expired = false;
  bool stop_requested = false;
};

bool header_name_is(std::string_view line, std::string_view name) {
  // The length test keeps the index in range, and the colon must follow at once, so
  // "content-type-x:" does not match. Only the line is lowered, so `name` must be given in lower
  // case.
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// Called once the final (non-1xx) header block is complete.
bool announce_status(Exchange& exchange) {
  long status = 0;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
  // An interim reply such as 100 is not announced; its content type is dropped and the next header
  // block is awaited.
  if (status >= 100 && status < 200) {
    exchange.content_type.reset();
    return true;
  }
  exchange.status_seen = true;
  if (!exchange.handler->on_status(status, exchange.content_type)) {
    exchange.stopped_by_handler = true;
    return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_activity = Clock::now();
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    // A blank line ends a header block. Returning 0 instead of the line's length makes libcurl
    // abort the transfer.
    if (!exchange.status_seen && !announce_status(exchange)) return 0;
  } else if (line.starts_with("HTTP/")) {
    exchange.content_type.reset();
  } else if (header_name_is(line, "content-type")) {
    // header_name_is has already found the colon. The line ending must go, since
    // is_event_stream_content_type refuses control bytes; leading blanks may stay because it skips
    // them.
    std::string_view value = line.substr(line.find(':') + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    exchange.content_type = std::string(value);
  }
  return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_activity = Clock::now();
  if (!exchange.status_seen && !announce_status(exchange)) return 0;
  // body_received grows only after this check, so the subtraction cannot wrap. With a cap of 100
  // and 90 received, 10 more bytes pass; 11 are refused whole, and the handler sees none of them.
  if (size * count > exchange.limits->max_body - exchange.body_received) {
    exchange.over_cap = true;
    return 0;
  }
  exchange.body_received += size * count;
  if (!exchange.handler->on_body(std::string_view(data, size * count))) {
    exchange.stopped_by_handler = true;
    return 0;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  // libcurl calls this repeatedly even when no data moves, which is how a silent connection gets
  // noticed. The stop is tested first, so a stopped call ends as Network even if it was also idle
  // too long.
  if (exchange.limits->stop.stop_requested()) {
    exchange.stop_requested = true;
    return 1;
  }
  if (exchange.limits->idle && Clock::now() - exchange.last_activity > *exchange.limits->idle) {
    exchange.idle_expired = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<ByokError> error_for_status(long status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  switch (status) {
    case 400:
    case 404:
    case 405:
    case 422:
      return Protocol;
    case 401:
      return Authentication;
    case 403:
      return Permission;
    case 429:
      return RateLimit;
    default:
      break;
  }
  // The remaining codes fall by range: 302 is Protocol, 503 is Network.
  if (status >= 300 && status <= 399) return Protocol;
  return Network;
}

std::expected<ExchangeEnd, ByokError> run_exchange(const ExchangeRequest& request, const ExchangeLimits& limits,
                                                   const ExchangeHandler& handler) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(Network);

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    // On failure the old list is untouched and still owned. On success the head may be the same
    // pointer, so it is released before the reset, which would otherwise free the list it just
    // took.
    if (extended) {
      (void)headers.release();
      headers.reset(extended);
    }
    return extended != nullptr;
  };
  bool headers_ok = add_header("Authorization: Bearer " + request.api_key);
  if (request.json_body) {
    headers_ok = headers_ok && add_header("Content-Type: application/json");
    // A long transcript must not wait for a "100 Continue" first.
    headers_ok = headers_ok && add_header("Expect:");
  }
  if (!headers_ok) return std::unexpected(Network);

  Exchange exchange;
  exchange.easy = easy.get();
  exchange.handler = &handler;
  exchange.limits = &limits;

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its 3xx status reaches the handler like any other.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  if (limits.total) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
  if (request.json_body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // libcurl does not copy this body, so the request must stay alive until the perform returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.json_body->data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
  // Despite the name, 0 turns progress reporting on; without it on_progress would not run, and
  // neither the idle limit nor a stop would take effect.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);

  CURLcode code = curl_easy_perform(e);
  // Checked before the code, because a handler's stop also makes libcurl report an error, yet it
  // is an orderly end.
  if (exchange.stopped_by_handler) return ExchangeEnd::StoppedByHandler;
  if (exchange.over_cap) return std::unexpected(Network);
  if (code == CURLE_OK) {
    // A reply without a body never reached the write callback.
    if (!exchange.status_seen && !announce_status(exchange)) return ExchangeEnd::StoppedByHandler;
    return ExchangeEnd::Complete;
  }
  // An idle abort reaches libcurl as a callback abort, so its flag is needed; the connect and
  // total limits give the timeout code.
  if (exchange.idle_expired || code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(Timeout);
  return std::unexpected(Network);
}

}  // namespace brevo::byok
