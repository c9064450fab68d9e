#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json/bounded_json.h"
#include "mcp/mcp_state.h"

// The JSON-RPC 2.0 core of the MCP server: one parsed request in, one answer (or none, for a
// notification) out. Nothing is kept between requests, so tools may be called without
// "initialize".
namespace brevo::mcp {

struct JsonRpcRequest {
  std::string jsonrpc;
  std::optional<nlohmann::json> id;  // JSON null counts as absent
  // The id's text as sent, when `id` cannot hold it exactly (a number beyond 64-bit integers, a
  // fraction): the answer carries this text.
  std::optional<std::string> id_text;
  std::string method;
  std::optional<nlohmann::json> params;  // JSON null counts as absent
};

// How deep a request body's values may nest: deeper values would only cost stack when written
// back. A body's size alone bounds how many items it holds (2 MiB).
inline constexpr JsonBounds kRequestJsonBounds{.max_depth = 128};

// A request body read as JSON within kRequestJsonBounds, noting what the request reader needs
// beyond the value: the first member name an object gives twice (such a body is not a request,
// since readers would disagree on which of the two counts), and the request id's text exactly as
// sent when it is a number the value cannot hold exactly. The error is the reader's message.
std::expected<JsonRead, std::string> read_request_json(std::string_view body);

// Reads a request from a parsed body: an object by member names (others ignored), an array by
// position ([jsonrpc, id, method, params], all four); anything else fails with the reader's text.
std::expected<JsonRpcRequest, std::string> parse_jsonrpc_request(const nlohmann::json& value);
// The same for a request body as read: a body with an object that gives a member name twice is
// not a request.
std::expected<JsonRpcRequest, std::string> parse_jsonrpc_request(const JsonRead& body);

// The answer as compact JSON text (envelope members in the order jsonrpc, id, result/error),
// or nullopt for a request without an id.
std::optional<std::string> handle_jsonrpc(const McpState& state, const JsonRpcRequest& request);

// True when handle_jsonrpc would run one of the tools for `request` (a "tools/call" with an id
// and params), which may wait on the task and transcript stores; every other request is answered
// from the request alone, at once.
bool runs_tool(const JsonRpcRequest& request);

// True when `body` is, at first sight, a request that runs a tool: a JSON object of exactly the
// members "jsonrpc" "2.0", "method" "tools/call", and "id" and "params" other than null, each
// written once and without escapes. Such a body read in full is a request runs_tool accepts, or
// no request at all (broken JSON, a member name given twice deeper inside). Only finds where
// each member's value ends; nothing is allocated, so it is cheap enough for any thread.
bool declares_tool_call(std::string_view body);

// The answer to a body that is not a request: no "id" member at all.
std::string parse_error_response();

}  // namespace brevo::mcp
