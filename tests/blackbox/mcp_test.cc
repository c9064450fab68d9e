#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One POST of a JSON-RPC body to the MCP endpoint, as an agent sends it.
HttpAnswer post_rpc(const std::string& url, const nlohmann::json& body, const std::string& origin = {}) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  std::string text = body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (!origin.empty()) headers = curl_slist_append(headers, ("Origin: " + origin).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

nlohmann::json rpc(const std::string& method, nlohmann::json params = nullptr) {
  nlohmann::json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}};
  if (!params.is_null()) body["params"] = std::move(params);
  return body;
}

TEST(BlackBoxMcp, SwitchedOnOverTheBridgeServesAgentsAndStartsAgainAtLaunch) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  EXPECT_EQ(app.call("get_mcp_server_info").body, R"({"running":false,"url":null})");
  EXPECT_EQ(app.call("get_mcp_settings").body, R"({"enabled":false})");

  EXPECT_EQ(app.call("set_mcp_enabled", {{"enabled", true}}).body, R"({"enabled":true})");
  auto info = app.call("get_mcp_server_info").json();
  ASSERT_EQ(info["running"], true) << info;
  std::string url = info["url"];
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

  auto init = post_rpc(url, rpc("initialize", {{"protocolVersion", "2025-06-18"}}));
  EXPECT_EQ(init.status, 200);
  EXPECT_EQ(init.json()["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(post_rpc(url, rpc("tools/list")).json()["result"]["tools"].size(), 4u);
  auto query = post_rpc(url, rpc("tools/call", {{"name", "query_tasks"}, {"arguments", {{"task_ids", {"nope"}}}}}));
  EXPECT_EQ(query.json()["result"]["content"][0]["text"], R"([{"status":"not_found","task_id":"nope"}])");
  auto foreign = post_rpc(url, rpc("ping"), "https://evil.example");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, R"({"error":"Invalid origin"})");
  EXPECT_EQ(app.stop(), 0);

  BlackBoxApp::Options again;
  again.home = app.home();
  BlackBoxApp restarted(again);
  ASSERT_TRUE(restarted.started()) << restarted.output();
  auto at_launch = restarted.call("get_mcp_server_info").json();
  ASSERT_EQ(at_launch["running"], true) << at_launch;
  EXPECT_EQ(post_rpc(at_launch["url"], rpc("ping")).body, R"({"jsonrpc":"2.0","id":1,"result":{}})");

  EXPECT_EQ(restarted.call("set_mcp_enabled", {{"enabled", false}}).body, R"({"enabled":false})");
  EXPECT_EQ(restarted.call("get_mcp_server_info").body, R"({"running":false,"url":null})");
  EXPECT_EQ(post_rpc(at_launch["url"], rpc("ping")).status, 0);  // nothing listens any more
}

}  // namespace
}  // namespace brevo::blackbox
