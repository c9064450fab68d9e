#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

// The endpoint's routes, answers and header checks, apart from the sockets.
namespace brevo::mcp::http_answers {

using Response = boost::beast::http::response<boost::beast::http::string_body>;
using Header = boost::beast::http::request_header<>;

enum class Route { McpPost, McpGet, Health, MethodNotAllowed, NotFound };

Route route_of(const Header& header);

// application/json (with parameters or not) or any application/...+json.
bool is_json_content_type(const Header& header);

// Host and Origin both name this machine's loopback (or are absent).
enum class Screen { Pass, BadOrigin, BadHost };
Screen screen_sender(const Header& header);

Response json_answer(boost::beast::http::status status, std::string body, unsigned version);
Response text_answer(boost::beast::http::status status, std::string body, unsigned version);
Response empty_answer(boost::beast::http::status status, unsigned version);

// The answer of a route that reads no body: GET /mcp, GET /health, 404 and 405.
Response fixed_answer(Route route, unsigned version);

// The answer to a call that finds every waiting place of the endpoint's threads taken: 503 with
// Retry-After: 1 and a JSON-RPC error (id null: the request may not have been read), which
// clients report as the call's failure with this message.
Response busy_answer(unsigned version);
inline constexpr std::string_view kBusy =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Server busy: too many tool calls are waiting; try again shortly"}})";

inline constexpr std::string_view kWrongContentType = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";

}  // namespace brevo::mcp::http_answers
