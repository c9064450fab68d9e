/*
 * Sorts a request by its header alone and builds the endpoint's responses, keeping no state
 * between calls. route_of picks the route; fixed_answer serves the routes other than POST /mcp,
 * while is_json_content_type and screen_sender judge what a POST declares about its body and its
 * sender. Whether the connection stays open is left to the caller.
 */
#include "mcp/http_answers.h"

#include <algorithm>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "mcp/loopback_origin.h"

namespace brevo::mcp::http_answers {

namespace http = boost::beast::http;

namespace {

// Changes A to Z only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The view points into the header, which must outlive it. An absent field gives nullopt, distinct
// from one present but empty; of a repeated field, the first counts.
std::optional<std::string_view> first_header(const Header& header, http::field field) {
  auto found = header.find(field);
  if (found == header.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

}  // namespace

Route route_of(const Header& header) {
  std::string_view target(header.target().data(), header.target().size());
  // The query plays no part: "/mcp?x=1" routes as "/mcp". The rest must match exactly, so "/mcp/"
  // is NotFound.
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/mcp") {
    if (header.method() == http::verb::post) return Route::McpPost;
    if (header.method() == http::verb::get) return Route::McpGet;
    return Route::MethodNotAllowed;
  }
  if (path == "/health") return header.method() == http::verb::get ? Route::Health : Route::MethodNotAllowed;
  return Route::NotFound;
}

bool is_json_content_type(const Header& header) {
  auto value = first_header(header, http::field::content_type);
  if (!value) return false;
  // "Application/JSON; charset=utf-8" becomes "application/json". The string must stay alive here,
  // since type and subtype below are views into it.
  std::string essence = lower(trim_spaces(value->substr(0, value->find(';'))));
  auto slash = essence.find('/');
  if (slash == std::string::npos) return false;
  std::string_view type = std::string_view(essence).substr(0, slash);
  std::string_view subtype = std::string_view(essence).substr(slash + 1);
  // The size test refuses a bare "+json", which has nothing before the suffix; "vnd.api+json"
  // passes.
  return type == "application" && (subtype == "json" || (subtype.ends_with("+json") && subtype.size() > 5));
}

Screen screen_sender(const Header& header) {
  // Origin is judged first, so a request that fails both checks is reported as BadOrigin.
  if (!origin_allowed(first_header(header, http::field::origin))) return Screen::BadOrigin;
  if (!host_allowed(first_header(header, http::field::host))) return Screen::BadHost;
  return Screen::Pass;
}

Response json_answer(http::status status, std::string body, unsigned version) {
  Response response(status, version);
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(body);
  // Must follow the body's assignment, as it sets Content-Length from the body's size.
  response.prepare_payload();
  return response;
}

Response text_answer(http::status status, std::string body, unsigned version) {
  Response response(status, version);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response empty_answer(http::status status, unsigned version) {
  Response response(status, version);
  // Gives Content-Length 0, so a client on a connection kept open knows the answer has ended.
  response.prepare_payload();
  return response;
}

Response fixed_answer(Route route, unsigned version) {
  switch (route) {
    case Route::McpGet:
      return json_answer(http::status::method_not_allowed, R"({"error":"SSE stream is not supported"})", version);
    case Route::Health:
      return json_answer(http::status::ok, R"({"status":"ok"})", version);
    case Route::MethodNotAllowed:
      return empty_answer(http::status::method_not_allowed, version);
    // POST /mcp has no fixed answer; if passed here it gets the same 404 as an unknown path.
    case Route::McpPost:
    case Route::NotFound:
      break;
  }
  return empty_answer(http::status::not_found, version);
}

Response busy_answer(unsigned version) {
  Response response = json_answer(http::status::service_unavailable, std::string(kBusy), version);
  // Added after the payload is prepared, which is fine because it leaves the body's length
  // unchanged.
  response.set(http::field::retry_after, "1");
  return response;
}

}  // namespace brevo::mcp::http_answers
