/*
 * Sends JSON requests over libcurl and turns each answer into either the envelope's data or a
 * typed error. Both public request methods go through exchange(), which sets up a fresh handle,
 * gathers the body in a Transfer through callbacks, and passes the text to classify_answer(). That
 * function judges the HTTP status first and the envelope's own code second. The client's limits
 * steer the timeouts and the size bound, and a set response limit also selects strict text
 * checking and its own error messages.
 */
#include "auth/api_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/http/redirect_policy.h"
#include "base/json/bounded_json.h"
#include "base/text/utf8.h"

namespace brevo::auth {

namespace {

using Json = nlohmann::json;

void init_curl_once() {
  // Clients may be created on several threads; call_once lets one run the global setup while the
  // others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Describes a value of the wrong type for an error message. Scalars show their content, so 42
// gives "integer `42`", while arrays and objects give just their kind.
std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string:
      return fmt::format("string \"{}\"", value.get<std::string>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    // Signed and unsigned integers both end up here.
    default:
      return fmt::format("integer `{}`", value.dump());
  }
}

// One transfer: what arrived, and how reading it ended.
struct Transfer {
  std::size_t limit = 0;
  std::string body;
  bool too_large = false;
  // Set by the first header or body bytes; exchange() uses it to tell a failed read from a request
  // that got no answer.
  bool head_seen = false;
  // Borrowed from the caller for the length of the transfer; the function it points to may be
  // empty.
  const ApiClient::Abandon* abandon = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  transfer->head_seen = true;
  // Subtracting from the limit avoids an overflowing sum, and the stored body never exceeds the
  // limit, so the difference cannot wrap. With a limit of 4096 and 4000 bytes held, a chunk of 96
  // fits and one of 97 is refused.
  if (length > transfer->limit - transfer->body.size()) {
    transfer->too_large = true;
    // A count other than the one offered makes libcurl abort with a write error; `too_large`
    // records the real cause.
    return 0;
  }
  transfer->body.append(data, length);
  return length;
}

size_t on_header(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->head_seen = true;
  // Header bytes are not kept, but they must be reported as consumed or libcurl would abort.
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // Nonzero stops the transfer. An empty function is checked for first, because calling one would
  // throw.
  return (transfer->abandon && *transfer->abandon && (*transfer->abandon)()) ? 1 : 0;
}

// Lets unique_ptr release the handle on each early return.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ApiClientLimits account_client_limits() { return ApiClientLimits{}; }

ApiClientLimits analytics_client_limits() {
  // Ten seconds bound both the connection and the whole request, redirects are not followed, and
  // an answer may hold 4096 bytes.
  return ApiClientLimits{std::chrono::seconds(10), std::chrono::seconds(10), false, 4096, kAccountBodyCap};
}

ApiClientLimits ai_client_limits(std::size_t response_limit) {
  // Connecting must still succeed within ten seconds, but the whole exchange may take 230.
  return ApiClientLimits{std::chrono::seconds(10), std::chrono::seconds(230), false, response_limit, kAccountBodyCap};
}

std::expected<ApiClient, ApiClientError> ApiClient::create(std::string_view base_url, ApiClientLimits limits,
                                                           std::string init_failure_prefix) {
  init_curl_once();
  // The transfer library must be usable here; every request makes its own transfer.
  std::unique_ptr<CURL, CurlDeleter> probe(curl_easy_init());
  // The probe handle is released on return; it just turns an unusable library into an error at
  // creation instead of at the first request.
  if (!probe) return std::unexpected(ApiClientError::transport(init_failure_prefix));
  std::string trimmed(base_url);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return ApiClient(std::move(trimmed), limits);
}

std::expected<ApiClient, ApiClientError> ApiClient::account(std::string_view base_url, ApiClientLimits limits) {
  return create(base_url, limits, "初始化 HTTP 客户端失败: curl_easy_init failed");
}

std::expected<ApiClient, ApiClientError> ApiClient::analytics(std::string_view base_url, ApiClientLimits limits) {
  return create(base_url, limits, "Analytics HTTP initialization failed");
}

std::expected<ApiClient, ApiClientError> ApiClient::ai(std::string_view base_url, std::size_t response_limit) {
  return create(base_url, ai_client_limits(response_limit), "AI HTTP initialization failed");
}

std::string ApiClient::url_for(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return base_url_ + "/" + std::string(path);
}

std::expected<Json, ApiClientError> ApiClient::post_json(std::string_view path, const nlohmann::ordered_json& body,
                                                         const std::optional<Authorization>& authorization,
                                                         const Abandon& abandon) const {
  // Held in a local until exchange() returns, because libcurl keeps a pointer to the POST body
  // instead of copying it.
  std::string text = body.dump();
  return exchange(true, path, &text, authorization, abandon);
}

std::expected<Json, ApiClientError> ApiClient::get_json(std::string_view path,
                                                        const std::optional<Authorization>& authorization,
                                                        const Abandon& abandon) const {
  return exchange(false, path, nullptr, authorization, abandon);
}

// `body` must be non-null when `post` is true; for a GET it is not read.
std::expected<Json, ApiClientError> ApiClient::exchange(bool post, std::string_view path, const std::string* body,
                                                        const std::optional<Authorization>& authorization,
                                                        const Abandon& abandon) const {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(ApiClientError::transport("请求服务端失败: curl_easy_init failed"));
  std::string url = url_for(path);
  Transfer transfer;
  // A response limit takes precedence over the general body cap.
  transfer.limit = limits_.response_limit.value_or(limits_.body_cap);
  transfer.abandon = &abandon;

  curl_slist* raw_headers = nullptr;
  raw_headers = curl_slist_append(raw_headers, "Accept: application/json");
  if (post) raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
  // The header carries the token: it lives only in this list, which nothing prints.
  if (authorization) {
    // The list copies the string, so the temporary may go at the end of the statement.
    raw_headers = curl_slist_append(raw_headers, ("Authorization: " + authorization_value(*authorization)).c_str());
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

  // libcurl copies the string options below, which makes the temporary user agent fine. The header
  // list and the Transfer are used by pointer and must outlive curl_easy_perform.
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for timeouts, which would not work in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, limits_.follow_redirects ? 1L : 0L);
  // A few redirects at most, never to another scheme. The token header is sent to the first
  // origin only: libcurl drops it when a redirect changes the host, the port or the scheme
  // (CURLOPT_UNRESTRICTED_AUTH stays off).
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, http::same_scheme_redirects(url));
  curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // The progress callback runs only with this switched off, so cancelling depends on it.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    // An explicit length keeps libcurl from measuring the body with strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  CURLcode result = curl_easy_perform(h);
  // Stays 0 when no response arrived, which the error branch below relies on.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Must come before the result check: the aborted write also shows up as a curl error and would
  // be reported as a failed read.
  if (transfer.too_large) {
    if (limits_.response_limit) return std::unexpected(ApiClientError::decode("AI response too large"));
    return std::unexpected(
        ApiClientError::decode(fmt::format("读取服务端响应失败: 响应超过 {} 字节", limits_.body_cap)));
  }
  // A transfer stopped by `abandon` ends here too, and its message depends on whether the head had
  // arrived.
  if (result != CURLE_OK) {
    std::string reason = curl_easy_strerror(result);
    // A failure once the answer's head is in is a failed body read; a redirect refused (too
    // many, or to another scheme) is no answer at all.
    bool refused_redirect = result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL;
    if (status != 0 && transfer.head_seen && !refused_redirect) {
      if (limits_.response_limit) return std::unexpected(ApiClientError::transport("AI response read failed"));
      return std::unexpected(ApiClientError::transport("读取服务端响应失败: " + reason));
    }
    return std::unexpected(ApiClientError::transport("请求服务端失败: " + reason));
  }
  std::string text;
  // With a response limit, invalid UTF-8 is an error; otherwise the bad bytes are repaired and
  // reading goes on.
  if (limits_.response_limit) {
    if (!text::is_valid_utf8(transfer.body))
      return std::unexpected(ApiClientError::decode("Invalid AI response encoding"));
    text = std::move(transfer.body);
  } else {
    text = text::to_valid_utf8(transfer.body, text::Repair::MaximalSubpart);
  }
  return classify_answer(status, text);
}

// A 401 wins whatever the body says. For other statuses outside 200 to 299, an error envelope is
// preferred to the status text: a 500 carrying code "110003" becomes unauthorized, while a 500
// carrying code 0 falls back to the status message. An answer in the 2xx range must be a valid
// envelope with a success code.
std::expected<Json, ApiClientError> classify_answer(long status, std::string_view body) {
  if (status == 401) return std::unexpected(ApiClientError::unauthorized());
  if (status < 200 || status > 299) {
    if (auto error = parse_error_envelope(body)) return std::unexpected(std::move(*error));
    return std::unexpected(ApiClientError::transport(api_error_from_status(status, body)));
  }
  auto envelope = parse_server_envelope(body);
  if (!envelope) return std::unexpected(ApiClientError::decode("解析服务端响应失败: " + envelope.error()));
  if (!is_success_code(envelope->code))
    return std::unexpected(server_error_from_envelope(envelope->code, envelope->message));
  return std::move(envelope->data);
}

std::string authorization_value(const Authorization& authorization) {
  const std::string& type = authorization.token_type;
  // The length check keeps the indexing below in bounds. The comparison ignores ASCII case, so
  // "BEARER" is sent as "Bearer", while another type is passed on as spelled.
  bool bearer = type.size() == 6;
  for (std::size_t i = 0; bearer && i < 6; ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bearer = c == "bearer"[i];
  }
  if (bearer) return "Bearer " + authorization.token;
  return type + " " + authorization.token;
}

std::expected<ServerEnvelope, std::string> parse_server_envelope(std::string_view body) {
  // The service's records (the account, the credits) name each member once; an answer that
  // names one twice is refused rather than read with whichever value came last.
  auto parsed = read_bounded_json(body, {.repeated_keys = RepeatedKeys::Refused});
  if (!parsed) return std::unexpected(std::move(parsed.error().text));
  Json value = std::move(parsed->value);
  if (!value.is_object())
    return std::unexpected("invalid type: " + json_kind(value) + ", expected struct ServerEnvelope");
  ServerEnvelope envelope;
  auto code = value.find("code");
  if (code == value.end()) return std::unexpected(std::string("missing field `code`"));
  // The code may be a string or a number and is kept as text, so 0 and "0" compare alike later.
  if (code->is_string()) {
    envelope.code = code->get<std::string>();
  } else if (code->is_number()) {
    envelope.code = code->dump();
  } else {
    return std::unexpected(std::string("服务端响应 code 类型无效"));
  }
  // A missing message and a null one both leave the field unset; another non-string type rejects
  // the whole envelope.
  if (auto message = value.find("message"); message != value.end() && !message->is_null()) {
    if (!message->is_string()) return std::unexpected("invalid type: " + json_kind(*message) + ", expected a string");
    envelope.message = message->get<std::string>();
  }
  if (auto data = value.find("data"); data != value.end()) envelope.data = *data;
  return envelope;
}

bool is_success_code(std::string_view code) {
  std::string_view trimmed = text::trim_white_space(code);
  // Just these two spellings count as success after trimming; "00" does not.
  return trimmed == "0" || trimmed == "000000";
}

ApiClientError server_error_from_envelope(std::string_view code, const std::optional<std::string>& message) {
  std::string trimmed(text::trim_white_space(code));
  // These two codes give the same error as an HTTP 401, so callers handle both in one way. Other
  // codes keep their trimmed text, with an empty message if none came.
  if (trimmed == "110003" || trimmed == "120003") return ApiClientError::unauthorized();
  return ApiClientError::server(std::move(trimmed), message.value_or(""));
}

std::optional<ApiClientError> parse_error_envelope(std::string_view body) {
  auto envelope = parse_server_envelope(body);
  // Nothing is returned both for a body that is no envelope and for one reporting success; the
  // caller then builds its error from the HTTP status.
  if (!envelope || is_success_code(envelope->code)) return std::nullopt;
  return server_error_from_envelope(envelope->code, envelope->message);
}

std::string api_error_from_status(long status, std::string_view body) {
  std::string_view trimmed = text::trim_white_space(body);
  std::string message;
  if (!trimmed.empty()) {
    bool found = false;
    try {
      Json value = Json::parse(trimmed.begin(), trimmed.end());
      if (value.is_object()) {
        // The first key holding a non-blank string wins, so {"message":" ","error":"busy"} gives
        // "busy".
        for (const char* key : {"message", "error", "detail", "title"}) {
          auto member = value.find(key);
          if (member == value.end() || !member->is_string()) continue;
          std::string_view candidate = text::trim_white_space(member->get_ref<const std::string&>());
          if (candidate.empty()) continue;
          message = std::string(candidate);
          found = true;
          break;
        }
      }
    } catch (const Json::exception&) {
    }
    // Reached for text that is not JSON as well as for JSON without a usable member; the raw body
    // then serves as the message, cut to 300 characters.
    if (!found) message = truncate_chars(trimmed, 300);
  }
  if (!text::trim_white_space(message).empty())
    return fmt::format("服务端 HTTP 状态异常 status={} message={}", status, message);
  return fmt::format("服务端 HTTP 状态异常 status={}", status);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  // Steps by whole decoded characters, so the cut does not split a multi-byte one: "héllo" cut to
  // 2 keeps 3 bytes.
  for (std::size_t count = 0; at < text.size() && count < n; ++count) at += text::decode_utf8(text, at).length;
  return std::string(text.substr(0, at));
}

std::expected<std::monostate, std::string> read_no_data(const Json& data) {
  // Null is the one accepted value; even an empty object is reported as a type error.
  if (data.is_null()) return std::monostate{};
  return std::unexpected("invalid type: " + json_kind(data) + ", expected unit");
}

}  // namespace brevo::auth
