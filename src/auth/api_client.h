#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "auth/api_client_error.h"

namespace brevo::auth {

// The answer every call of the account service returns.
struct ServerEnvelope {
  std::string code;
  std::optional<std::string> message;
  nlohmann::json data;  // null when absent
};

// The most an answer of the account service may hold when the client has no response limit of
// its own. Its largest answer is the account record (a few hundred bytes of names, e-mail,
// avatar address and credit figures); a token answer is under 4 KiB.
inline constexpr std::size_t kAccountBodyCap = 1u << 20;
// The most redirects the account client follows (same scheme only; see api_client.cc).
inline constexpr long kMaxRedirects = 5;

// How one client talks to the service. Every request is bounded: a stalled service can hold
// a caller (a login, a refresh under its lock, the exit flush) only for total_timeout, and an
// answer can fill at most `response_limit` bytes, or `body_cap` when there is none.
struct ApiClientLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  bool follow_redirects = true;
  std::optional<std::size_t> response_limit;  // bytes; read strictly (see api_client.cc)
  std::size_t body_cap = kAccountBodyCap;     // bytes; the bound of an answer without a response limit
};

// The limits of the three clients (the analytics and AI ones follow no redirect).
ApiClientLimits account_client_limits();
ApiClientLimits analytics_client_limits();
ApiClientLimits ai_client_limits(std::size_t response_limit);

inline constexpr std::string_view kUserAgent = "velmorante/0.4.4";

// Token type and token of the stored access token.
struct Authorization {
  std::string token_type;
  std::string token;
};

// The one client of the account service: immutable after construction, safe to share between
// threads (each request uses its own transfer). Writes no log lines; its callers log.
class ApiClient {
 public:
  // Returns true to abandon a request in flight (checked while it runs).
  using Abandon = std::function<bool()>;

  static std::expected<ApiClient, ApiClientError> create(std::string_view base_url, ApiClientLimits limits,
                                                         std::string init_failure_prefix);
  // The account client, the analytics client and the AI client.
  static std::expected<ApiClient, ApiClientError> account(std::string_view base_url,
                                                          ApiClientLimits limits = account_client_limits());
  static std::expected<ApiClient, ApiClientError> analytics(std::string_view base_url,
                                                            ApiClientLimits limits = analytics_client_limits());
  static std::expected<ApiClient, ApiClientError> ai(std::string_view base_url, std::size_t response_limit);

  const std::string& base_url() const { return base_url_; }
  const ApiClientLimits& limits() const { return limits_; }
  // base_url, one "/", and the path without its leading "/".
  std::string url_for(std::string_view path) const;

  // POST with a JSON body, or GET; the answer's `data` (null when absent) of a success envelope.
  std::expected<nlohmann::json, ApiClientError> post_json(std::string_view path, const nlohmann::ordered_json& body,
                                                          const std::optional<Authorization>& authorization,
                                                          const Abandon& abandon = {}) const;
  std::expected<nlohmann::json, ApiClientError> get_json(std::string_view path,
                                                         const std::optional<Authorization>& authorization,
                                                         const Abandon& abandon = {}) const;

 private:
  ApiClient(std::string base_url, ApiClientLimits limits) : base_url_(std::move(base_url)), limits_(limits) {}
  std::expected<nlohmann::json, ApiClientError> exchange(bool post, std::string_view path, const std::string* body,
                                                         const std::optional<Authorization>& authorization,
                                                         const Abandon& abandon) const;

  std::string base_url_;
  ApiClientLimits limits_;
};

// The Authorization header's value: "Bearer <token>" for a type of exactly "bearer" in any
// case, else "<type> <token>".
std::string authorization_value(const Authorization& authorization);

// The steps of reading an answer, also used by clients that read their own answers.
std::expected<ServerEnvelope, std::string> parse_server_envelope(std::string_view body);
bool is_success_code(std::string_view code);
ApiClientError server_error_from_envelope(std::string_view code, const std::optional<std::string>& message);
std::optional<ApiClientError> parse_error_envelope(std::string_view body);
std::string api_error_from_status(long status, std::string_view body);
// The first n characters (scalar values); never splits one.
std::string truncate_chars(std::string_view text, std::size_t n);
// Classifies a whole answer: status, then envelope, then the success envelope's data.
std::expected<nlohmann::json, ApiClientError> classify_answer(long status, std::string_view body);

// Converts a success envelope's data with `reader` (which answers its own message on failure).
template <class T, class Reader>
std::expected<T, ApiClientError> decode_data(const nlohmann::json& data, Reader&& reader) {
  std::expected<T, std::string> value = reader(data);
  if (!value) return std::unexpected(ApiClientError::decode("解析服务端响应 data 失败: " + value.error()));
  return std::move(*value);
}

// A reader for callers that expect no data: absent or null only.
std::expected<std::monostate, std::string> read_no_data(const nlohmann::json& data);

}  // namespace brevo::auth
