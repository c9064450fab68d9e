/*
 * Answers one JSON-RPC request body with text. read_request_json turns the bytes into a bounded
 * JSON value, parse_jsonrpc_request turns that into a JsonRpcRequest, and handle_jsonrpc picks the
 * answer by method name. The envelopes are written as text around the id, so a number that JSON
 * values cannot hold exactly still returns digit for digit. runs_tool and declares_tool_call
 * predict whether a request will reach a tool, the first from the parsed request and the second
 * from raw bytes, so their conditions must change together with those in handle_jsonrpc and
 * tools_call.
 */
#include "mcp/jsonrpc.h"

#include <array>

#include <fmt/format.h>

#include "base/json/json_messages.h"
#include "mcp/mcp_tools.h"

namespace brevo::mcp {

namespace {

using json = nlohmann::json;

constexpr std::string_view kServerName = "velmorante";
constexpr std::string_view kServerVersion = "0.4.4";
constexpr std::string_view kLatestProtocol = "2025-11-25";
constexpr std::array<std::string_view, 4> kKnownProtocols = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The replace handler turns invalid UTF-8 into U+FFFD. The library's default would throw here, and
// a tool's text could then cost the caller its answer.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// `id` is the request's id as JSON text.
std::string success(std::string_view id, const json& result) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id, dump(result));
}

// `id` goes in verbatim and so must already be JSON text, while `message` is dumped as a JSON
// string, which quotes and escapes it. A tool name holding a quote therefore cannot break the
// envelope.
std::string error(std::string_view id, int code, std::string_view message) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{}}}}})", id, code,
                     dump(json(message)));
}

// The tool list never changes while the program runs: written once, it is answered without
// building it again.
const std::string& tools_list_text() {
  // Initialisation of a function-local static is thread-safe, so the first calls may come from
  // several threads at once.
  static const std::string text = dump(tools_list());
  return text;
}

// Makes an explicit null the same as a missing member: "id": null becomes a notification, and
// "params": null on a tool call gets "Missing params".
std::optional<json> present(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value;
}

json initialize_result(const std::optional<json>& params) {
  // A known version is echoed back and anything else gets the latest: asking for "2025-03-26"
  // returns that, while "2020-01-01", a number or no params returns "2025-11-25".
  std::string_view version = kLatestProtocol;
  if (params && params->is_object()) {
    auto found = params->find("protocolVersion");
    if (found != params->end() && found->is_string()) {
      const auto& asked = found->get_ref<const std::string&>();
      for (std::string_view known : kKnownProtocols) {
        if (asked == known) version = known;
      }
    }
  }
  return {{"capabilities", {{"tools", json::object()}}},
          {"protocolVersion", version},
          {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}}};
}

std::string tools_call(const McpState& state, std::string_view id, const std::optional<json>& params) {
  if (!params) return error(id, -32602, "Missing params");
  // A missing or non-string name stays empty and goes on to the lookup like any other name.
  // Missing arguments count as an empty object, but a member that is present replaces it whatever
  // its type.
  std::string name;
  json arguments = json::object();
  if (params->is_object()) {
    if (auto found = params->find("name"); found != params->end() && found->is_string())
      name = found->get<std::string>();
    if (auto found = params->find("arguments"); found != params->end()) arguments = *found;
  }
  // Refused before any work: a call's cost stays bounded by what one call may ask.
  if (auto oversized = oversized_arguments(name, arguments)) return error(id, -32602, *oversized);
  auto result = call_tool(state, name, arguments);
  // No result means there is no tool of that name, which is a protocol error. Whatever a tool
  // itself returns goes out as a success envelope.
  if (!result) return error(id, -32602, "Unknown tool: " + name);
  return success(id, *result);
}

}  // namespace

std::expected<JsonRpcRequest, std::string> parse_jsonrpc_request(const json& value) {
  JsonRpcRequest request;
  auto text = [](const json& member, std::string_view) -> std::expected<std::string, std::string> {
    if (!member.is_string()) return std::unexpected(invalid_type_text(describe_json_value(member), "a string"));
    return member.get<std::string>();
  };
  if (value.is_object()) {
    auto jsonrpc = value.find("jsonrpc");
    // Both members are looked up before either is checked for type, so a body with a numeric
    // "jsonrpc" and no "method" reports the missing field.
    if (jsonrpc == value.end()) return std::unexpected(std::string("missing field `jsonrpc`"));
    auto method = value.find("method");
    if (method == value.end()) return std::unexpected(std::string("missing field `method`"));
    auto read_jsonrpc = text(*jsonrpc, "jsonrpc");
    if (!read_jsonrpc) return std::unexpected(read_jsonrpc.error());
    auto read_method = text(*method, "method");
    if (!read_method) return std::unexpected(read_method.error());
    request.jsonrpc = std::move(*read_jsonrpc);
    request.method = std::move(*read_method);
    if (auto id = value.find("id"); id != value.end()) request.id = present(*id);
    if (auto params = value.find("params"); params != value.end()) request.params = present(*params);
    return request;
  }
  if (value.is_array()) {
    // The positional form has no optional places: a notification still needs four elements, with
    // null as the second.
    if (value.size() != 4) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct JsonRpcRequest with 4 elements", value.size()));
    }
    auto read_jsonrpc = text(value[0], "jsonrpc");
    if (!read_jsonrpc) return std::unexpected(read_jsonrpc.error());
    auto read_method = text(value[2], "method");
    if (!read_method) return std::unexpected(read_method.error());
    request.jsonrpc = std::move(*read_jsonrpc);
    request.method = std::move(*read_method);
    request.id = present(value[1]);
    request.params = present(value[3]);
    return request;
  }
  return std::unexpected(invalid_type_text(describe_json_value(value), "struct JsonRpcRequest"));
}

std::expected<JsonRead, std::string> read_request_json(std::string_view body) {
  // The reader keeps the exact number text for the id in both request forms: the member "id" of an
  // object, or element 1 of an array. The index must match the position parse_jsonrpc_request
  // reads the id from.
  static constexpr JsonReadOptions kOptions{.bounds = kRequestJsonBounds,
                                            .repeated_keys = RepeatedKeys::Noted,
                                            .number_text_member = "id",
                                            .number_text_element = 1};
  auto read = read_bounded_json(body, kOptions);
  if (!read) {
    if (read.error().kind == JsonReadFault::Kind::TooDeep)
      return std::unexpected(std::string("recursion limit exceeded"));
    return std::unexpected(std::move(read.error().text));
  }
  return std::move(*read);
}

std::expected<JsonRpcRequest, std::string> parse_jsonrpc_request(const JsonRead& body) {
  if (body.repeated_key) return std::unexpected(fmt::format("duplicate field `{}`", *body.repeated_key));
  auto request = parse_jsonrpc_request(body.value);
  // The text is attached only when an id survived parsing, so id_text is never set on a
  // notification.
  if (request && request->id) request->id_text = body.number_text;
  return request;
}

std::optional<std::string> handle_jsonrpc(const McpState& state, const JsonRpcRequest& request) {
  // A notification is accepted without looking at anything else.
  if (!request.id) return std::nullopt;
  // The kept text wins over the parsed value: an id of 1.10 would otherwise be written back as
  // 1.1, and the caller could not match the answer to its request.
  const std::string id = request.id_text ? *request.id_text : dump(*request.id);
  if (request.jsonrpc != "2.0") return error(id, -32600, "jsonrpc must be 2.0");
  if (request.method == "ping") return success(id, json::object());
  if (request.method == "initialize") return success(id, initialize_result(request.params));
  if (request.method == "tools/list") {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id, tools_list_text());
  }
  if (request.method == "tools/call") return tools_call(state, id, request.params);
  return error(id, -32601, "Method not found");
}

// Repeats the checks that stand before call_tool: the id and version in handle_jsonrpc, the params
// in tools_call. The tool's name is not looked at, so an unknown tool also gives true.
bool runs_tool(const JsonRpcRequest& request) {
  return request.id && request.jsonrpc == "2.0" && request.method == "tools/call" && request.params;
}

bool declares_tool_call(std::string_view body) {
  JsonMemberScan scan(body, kRequestJsonBounds.max_depth);
  bool jsonrpc = false, id = false, method = false, params = false;
  while (auto member = scan.next()) {
    const auto& [name, value] = *member;
    bool* seen = name == "jsonrpc"  ? &jsonrpc
                 : name == "id"     ? &id
                 : name == "method" ? &method
                 : name == "params" ? &params
                                    : nullptr;
    // An unknown name or a second occurrence ends the scan at once, so a large body with an extra
    // member up front costs little.
    if (!seen || *seen) return false;
    *seen = true;
    // Values are compared as raw text, quotes included. A method spelled "tools\/call" means the
    // same in JSON but gives false here.
    if (seen == &jsonrpc && value != R"("2.0")") return false;
    if (seen == &method && value != R"("tools/call")") return false;
    if ((seen == &id || seen == &params) && value == "null") return false;
  }
  // The scan also stops on broken text, so having seen all four members is not enough: the object
  // must have ended properly too.
  return scan.ended_cleanly() && jsonrpc && id && method && params;
}

std::string parse_error_response() { return R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"; }

}  // namespace brevo::mcp
