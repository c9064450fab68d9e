/*
 * Runs one blocking libcurl GET per call and streams the reply to the caller's receiver. A
 * Transfer on the stack of get() is shared by three callbacks: on_header settles the final status,
 * on_body enforces the cap and hands pieces over, and on_progress ends a silent transfer. A
 * callback aborts through its return value and leaves a flag saying why, which get() reads after
 * curl_easy_perform to tell a deliberate stop from a broken transport.
 */
#include "base/http/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "base/http/redirect_policy.h"

namespace brevo::http {

namespace {

void init_curl_once() {
  static std::once_flag once;
  // Global setup must precede the first easy handle; clients constructed at once on several
  // threads wait here until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const HttpReceiver* receiver = nullptr;
  std::uint64_t body_cap = 0;
  std::uint64_t body_received = 0;
  bool over_cap = false;
  std::chrono::milliseconds read_timeout{};
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  // Below any real count, so the first progress call restarts the read clock.
  curl_off_t last_received = -1;
  long status = 0;
  bool head_done = false;
  bool stopped = false;
  bool timed_out = false;
  std::optional<long> final_status;
};

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  t->last_data = std::chrono::steady_clock::now();
  // One transfer can bring several heads (a 100, redirects), and each status line starts a new
  // one. From "HTTP/1.1 206 Partial Content" the three characters after the space give 206.
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    t->status =
        space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    t->head_done = false;
  } else if ((line == "\r\n" || line == "\n") && !t->head_done) {
    t->head_done = true;
    // Interim heads are not reported: for a 302 followed by a 200, on_head sees only 200.
    if (t->status == 100 || is_followed_redirect(t->status)) return size * count;
    t->final_status = t->status;
    if (t->receiver->on_head && !t->receiver->on_head(t->status)) {
      t->stopped = true;
      return 0;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_data = std::chrono::steady_clock::now();
  if (t->stopped) return 0;
  // body_received never exceeds body_cap, so the subtraction cannot wrap, while a sum could near
  // UINT64_MAX. With a cap of 1048576 and 1040000 received, 8576 remain and a piece of 16384 is
  // refused whole.
  if (size * count > t->body_cap - t->body_received) {
    t->over_cap = true;
    return 0;
  }
  t->body_received += size * count;
  if (!t->receiver->on_body(std::span<const char>(data, size * count))) {
    t->stopped = true;
    return 0;
  }
  return size * count;
}

// Ends the transfer when nothing has arrived for the read limit.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (received != t->last_received) {
    t->last_received = received;
    t->last_data = now;
  }
  // libcurl keeps calling this while nothing moves, which is how silence gets noticed; the nonzero
  // return makes curl_easy_perform fail.
  if (now - t->last_data > t->read_timeout) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

}  // namespace

DownloadClient::DownloadClient(DownloadClientConfig config) : config_(std::move(config)) { init_curl_once(); }

HttpOutcome DownloadClient::get(const std::string& url, std::optional<std::uint64_t> range_from,
                                const HttpReceiver& receiver, BodyCap cap) const {
  HttpOutcome outcome;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    outcome.transport_error = "failed to create an HTTP transfer";
    return outcome;
  }
  Transfer transfer;
  transfer.receiver = &receiver;
  transfer.body_cap = cap.bytes;
  transfer.read_timeout = config_.read_timeout;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, config_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, config_.max_redirects);
  // Plain web transfers only, and a redirect never changes the scheme (an https download is
  // never continued over http).
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, same_scheme_redirects(url));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
  // Keeps libcurl from using signals for its time-outs, which would disturb other threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Without this libcurl never calls on_progress, and the read limit would not work.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // No encoding is requested or decoded, so the cap and range offsets count bytes as served.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
  // Larger pieces: fewer writes and digest calls per megabyte.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
  std::string range;
  if (range_from) {
    // An offset of 500 gives "500-", from there to the end.
    range = std::to_string(*range_from) + "-";
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  }
  CURLcode code = curl_easy_perform(h);
  outcome.status = transfer.final_status;
  outcome.stopped_by_receiver = transfer.stopped;
  outcome.body_over_cap = transfer.over_cap;
  // A callback's refusal also surfaces as a curl error, so flagged stops are left out here.
  if (code != CURLE_OK && !transfer.stopped && !transfer.over_cap) {
    if (transfer.timed_out) {
      outcome.transport_error =
          "operation timed out: no data received for " + std::to_string(config_.read_timeout.count()) + " ms";
    } else {
      outcome.transport_error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    }
  }
  // A redirect status without a Location succeeds but leaves final_status empty, so libcurl's own
  // record fills it in.
  if (!outcome.status && code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = status;
  }
  return outcome;
}

}  // namespace brevo::http
