/*
 * Sends JSON bodies through the JSON-RPC layer of the MCP endpoint and compares the replies as
 * exact strings, so key order and spacing count as much as values. A body is parsed into a request
 * and then dispatched, and one helper folds a refused request, a silent notification and a real
 * reply into a single string that a table can hold. The last test covers the scan that looks at
 * raw text before parsing, and holds its verdict against the full reading of the same body.
 */
#include <gtest/gtest.h>

#include "mcp/jsonrpc.h"
#include "tests/mcp/mcp_test_support.h"

namespace brevo::mcp {
namespace {

using json = nlohmann::json;

// The answer to a body, as the endpoint would give it after parsing: "<none>" for a
// notification, "<parse error: ...>" for a body that is not a request.
std::string answer(const McpState& state, std::string_view body) {
  // json::parse throws on malformed text, so a body given here must be valid JSON. A "<parse
  // error: ...>" result is therefore about the shape of the request, such as a missing field.
  auto request = parse_jsonrpc_request(json::parse(body));
  if (!request) return "<parse error: " + request.error() + ">";
  auto reply = handle_jsonrpc(state, *request);
  // A request can be handled and still have no reply: that is the outcome for a body whose id is
  // absent or null.
  return reply ? *reply : "<none>";
}

TEST(JsonRpc, DispatchTable) {
  testing::ToolWorld world;
  struct Case {
    std::string_view body;
    std::string answer;
  };
  // Matching is exact: "2.0 " with a trailing blank is refused with -32600, and "Ping" is an
  // unknown method. Null params count as missing. A request may also be an array whose elements
  // are taken by position as jsonrpc, id, method and params, so ["2.0",10,"ping",null] is a ping
  // with id 10, while shorter arrays are refused by their length.
  std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", "<none>"},
      {R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"submit_task"}})", "<none>"},
      {R"({"jsonrpc":"1.0","method":"nothing"})", "<none>"},
      {R"({"jsonrpc":"2.0 ","id":"x","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32600,"message":"jsonrpc must be 2.0"}})"},
      {R"({"jsonrpc":"1.0","id":2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"jsonrpc must be 2.0"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":null})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Missing params"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Unknown tool: "}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"rm -rf"}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Unknown tool: rm -rf"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_result"}})",
       R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"text":"Invalid arguments: missing field `task_id`",)"
       R"("type":"text"}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_result","arguments":null}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"text":"Invalid arguments: invalid type: null, expected )"
       R"(struct GetResultRequest","type":"text"}],"isError":true}})"},
      {R"([])", "<parse error: invalid length 0, expected struct JsonRpcRequest with 4 elements>"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       "<parse error: invalid length 1, expected struct JsonRpcRequest with 4 elements>"},
      {R"(["2.0",10,"ping",null])", R"({"jsonrpc":"2.0","id":10,"result":{}})"},
      {R"("ping")", R"(<parse error: invalid type: string "ping", expected struct JsonRpcRequest>)"},
      {R"({"jsonrpc":"2.0","id":1})", "<parse error: missing field `method`>"},
      {R"({"jsonrpc":2.0,"id":1,"method":"ping"})",
       "<parse error: invalid type: floating point `2.0`, expected a string>"},
  };
  // The body is printed with a failure because the rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(answer(world.state, c.body), c.answer) << c.body;
}

// An id must come back with its JSON type and full value. 18446744073709551615 is the largest
// unsigned 64-bit integer and would be rounded if it passed through a double.
TEST(JsonRpc, IdsComeBackExactly) {
  testing::ToolWorld world;
  for (std::string id : {"0", "\"0\"", "\"\"", "\"a b\\u00e9\"", "-7", "1.5", "18446744073709551615", "true",
                         "[1,\"x\"]", R"({"b":1,"a":[]})"}) {
    std::string body = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
    EXPECT_EQ(answer(world.state, body), R"({"jsonrpc":"2.0","id":)" + json::parse(id).dump() + R"(,"result":{}})")
        << id;
  }
  // The number 0 and the string "0" are spelled out by hand, because the loop gets its expectation
  // from the same JSON library as the replies.
  EXPECT_EQ(answer(world.state, R"({"jsonrpc":"2.0","id":0,"method":"ping"})"),
            R"({"jsonrpc":"2.0","id":0,"result":{}})");
  EXPECT_EQ(answer(world.state, R"({"jsonrpc":"2.0","id":"0","method":"ping"})"),
            R"({"jsonrpc":"2.0","id":"0","result":{}})");
}

// A known protocol version is echoed. An unknown date, a number in place of a string, absent
// params and array params all get 2025-11-25 and no error.
TEST(JsonRpc, InitializeNamesAKnownVersionOrTheLatest) {
  testing::ToolWorld world;
  auto init = [&](std::string_view params) {
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize")";
    // An empty string leaves the params member out altogether, which is a different case from
    // sending "[]".
    if (!params.empty()) body += ",\"params\":" + std::string(params);
    return answer(world.state, body + "}");
  };
  auto result = [](std::string_view version) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"protocolVersion":")" +
           std::string(version) + R"(","serverInfo":{"name":"velmorante","version":"0.4.4"}}})";
  };
  EXPECT_EQ(init(R"({"protocolVersion":"2025-06-18","capabilities":{"sampling":{}}})"), result("2025-06-18"));
  EXPECT_EQ(init(R"({"protocolVersion":"2024-11-05"})"), result("2024-11-05"));
  EXPECT_EQ(init(R"({"protocolVersion":"2025-03-26"})"), result("2025-03-26"));
  EXPECT_EQ(init(R"({"protocolVersion":"2099-01-01"})"), result("2025-11-25"));
  EXPECT_EQ(init(R"({"protocolVersion":20250618})"), result("2025-11-25"));
  EXPECT_EQ(init(""), result("2025-11-25"));
  EXPECT_EQ(init("[]"), result("2025-11-25"));
}

// The scan routes a body to the tool threads before it is read: it must never claim a body that,
// read in full, is a request answered without a tool.
TEST(JsonRpc, OnlyToolCallsAreDeclaredAtFirstSight) {
  // nested(2) gives "params":[[]]. The enclosing object is one level more, so nested(127) is 128
  // levels deep and still claimed, while nested(128) reaches 129 and is not.
  auto nested = [](int depth) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  struct Case {
    std::string body;
    // What the scan must answer, which is not the same as whether the body is a tool call.
    bool declared;
  };
  // Several false rows are real tool calls in a spelling the scan does not take, such as
  // "tools\/call", an escaped key or the array form. Braces, quotes and commas inside strings must
  // not be read as structure: one ping carries the text of a tool call inside a param and has to
  // stay unclaimed.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query_tasks","arguments":{"ids":["a"]}}})",
       true},
      {" {\n \"params\" : {} ,\"method\":\"tools/call\",\t\"id\":\"x\",\"jsonrpc\":\"2.0\" } \r\n", true},
      {R"({"jsonrpc":"2.0","id":"a,}\"b","method":"tools/call","params":{"name":"}{,\"]","arguments":[[{}]]}})", true},
      {R"({"jsonrpc":"2.0","id":{"k":null},"method":"tools/call","params":[null]})", true},
      {nested(127), true},
      {nested(128), false},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", false},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"query_tasks"}})", false},
      {R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null })", false},
      {R"({"jsonrpc":"1.0","id":1,"method":"tools/call","params":{}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/callx","params":{}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools\/call","params":{}})", false},
      {R"({"j\u0073onrpc":"2.0","id":1,"method":"tools/call","params":{}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{},"extra":1})", false},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"tools/call","params":{}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"\",\"method\":\"tools/call"}})", false},
      {R"(["2.0",1,"tools/call",{}])", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}}x)", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"a":"})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":"\)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declares_tool_call(c.body), c.declared) << c.body.substr(0, 100);
    auto read = read_request_json(c.body);
    // When the full reading fails there is no request to compare with, so such a row ends with the
    // scan's verdict.
    if (!read) continue;
    auto request = parse_jsonrpc_request(*read);
    // The check goes one way. A claimed body must run a tool, but an unclaimed one may do so too,
    // so nothing is asserted for it.
    if (c.declared) {
      ASSERT_TRUE(request) << c.body.substr(0, 100);
      EXPECT_TRUE(runs_tool(*request)) << c.body.substr(0, 100);
    }
  }
}

}  // namespace
}  // namespace brevo::mcp
