/*
 * Checks the HTTP client behind the account, analytics and AI services. The first tests call the
 * pure parts directly: joining URLs, limits, sorting an answer into data or an error, and the
 * texts of errors. The ApiClientWire tests then send real requests to a scripted local server,
 * whose queued answers and request log show both what the client makes of an answer and what it
 * put on the wire. Failures come back as values with a kind: Unauthorized, Server, Transport or
 * Decode.
 */
#include "auth/api_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/auth/account_server.h"
#include "tests/support/peak_rss.h"

namespace brevo::auth {
namespace {

using testing_support::AccountServer;
using Kind = ApiClientError::Kind;

// Slashes at the end of the base and at the start of the path are stripped before one is put
// between them, so an empty path still yields a closing slash.
TEST(ApiClient, JoinsBaseAndPathWithExactlyOneSlash) {
  auto client = ApiClient::account("https://example.test///");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url(), "https://example.test");
  EXPECT_EQ(client->url_for("//v1/users/info"), "https://example.test/v1/users/info");
  EXPECT_EQ(client->url_for("v1/users/info"), "https://example.test/v1/users/info");
  EXPECT_EQ(client->url_for(""), "https://example.test/");
}

TEST(ApiClient, EveryRequestIsBoundedInTheProduct) {
  // A stalled service must never freeze a login, a refresh under its lock or the exit.
  for (const ApiClientLimits& limits : {account_client_limits(), analytics_client_limits(), ai_client_limits(65536)}) {
    EXPECT_EQ(limits.connect_timeout, std::chrono::seconds(10));
    EXPECT_GT(limits.total_timeout.count(), 0);
  }
  EXPECT_EQ(account_client_limits().total_timeout, std::chrono::seconds(30));
  EXPECT_EQ(analytics_client_limits().total_timeout, std::chrono::seconds(10));
  EXPECT_EQ(analytics_client_limits().response_limit, 4096u);
  EXPECT_FALSE(analytics_client_limits().follow_redirects);
  EXPECT_EQ(ai_client_limits(65536).total_timeout, std::chrono::seconds(230));
}

// Status 401 wins over whatever the body says. Another failing status becomes a Server error only
// if the body is an envelope with a failing code; otherwise it is a Transport error quoting the
// body. With status 200 the envelope's code decides, as text with outer blanks removed, and two
// codes stand for an expired login.
TEST(ApiClient, AnswersAreClassifiedByStatusThenEnvelope) {
  struct Case {
    std::string name;
    long status;
    std::string body;
    Kind kind;
    std::string field;  // Server: code; Transport/Decode: detail (prefix)
    std::string message = {};
  };
  // 1000 characters in all, of which the error detail keeps the first 300: the tag and 294 times
  // x.
  std::string html = "<html>" + std::string(994, 'x');
  const std::vector<Case> cases = {
      {"401 with a success envelope", 401, R"({"code":"0","data":{}})", Kind::Unauthorized, ""},
      {"500 with an error envelope", 500, R"({"code":200003,"message":"slow down"})", Kind::Server, "200003",
       "slow down"},
      {"500 with a success envelope", 500, R"({"code":"000000"})", Kind::Transport,
       R"(服务端 HTTP 状态异常 status=500 message={"code":"000000"})"},
      {"502 empty", 502, "  \n ", Kind::Transport, "服务端 HTTP 状态异常 status=502"},
      {"502 error text", 502, R"({"error":"  bad gateway  "})", Kind::Transport,
       "服务端 HTTP 状态异常 status=502 message=bad gateway"},
      {"502 blank message, error text", 502, R"({"message":"   ","error":"e"})", Kind::Transport,
       "服务端 HTTP 状态异常 status=502 message=e"},
      {"502 numeric message skipped", 502, R"({"message":5,"title":"t"})", Kind::Transport,
       "服务端 HTTP 状态异常 status=502 message=t"},
      {"502 html page", 502, html, Kind::Transport, "服务端 HTTP 状态异常 status=502 message=" + html.substr(0, 300)},
      {"302 not followed", 302, "", Kind::Transport, "服务端 HTTP 状态异常 status=302"},
      {"200 not JSON", 200, "<html>", Kind::Decode, "解析服务端响应失败: "},
      {"200 code null", 200, R"({"code":null})", Kind::Decode, "解析服务端响应失败: 服务端响应 code 类型无效"},
      {"200 code true", 200, R"({"code":true})", Kind::Decode, "解析服务端响应失败: 服务端响应 code 类型无效"},
      {"200 code object", 200, R"({"code":{}})", Kind::Decode, "解析服务端响应失败: 服务端响应 code 类型无效"},
      {"200 trailing value", 200, R"({"code":"0"} {})", Kind::Decode, "解析服务端响应失败: "},
      {"200 expired login", 200, R"({"code":"110003"})", Kind::Unauthorized, ""},
      {"200 other expired login", 200, R"({"code":"120003"})", Kind::Unauthorized, ""},
      {"200 padded failing code", 200, R"({"code":" 200017 "})", Kind::Server, "200017", ""},
      {"200 code 00 is no success", 200, R"({"code":"00"})", Kind::Server, "00", ""},
  };
  for (const auto& c : cases) {
    auto answer = classify_answer(c.status, c.body);
    ASSERT_FALSE(answer) << c.name;
    const auto& error = answer.error();
    EXPECT_EQ(error.kind(), c.kind) << c.name;
    if (c.kind == Kind::Server) {
      EXPECT_EQ(error.server_code(), c.field) << c.name;
      EXPECT_EQ(error.server_message(), c.message) << c.name;
    } else if (c.kind != Kind::Unauthorized) {
      // A Decode detail may end in the JSON parser's own wording, so only its start is compared; a
      // Transport detail must match in full.
      EXPECT_TRUE(error.detail().starts_with(c.field)) << c.name << ": " << error.detail();
      if (c.kind == Kind::Transport) {
        EXPECT_EQ(error.detail(), c.field) << c.name;
      }
    }
  }
}

TEST(ApiClient, SuccessCodesAndData) {
  // The number 0 and the texts 0 and 000000 mean success, also with blanks around them. Missing
  // data and null data both come out as JSON null, and white space after the envelope is accepted.
  for (std::string body : {R"({"code":0})", R"({"code":"0","data":null})", R"({"code":"000000"})",
                           R"({"code":" 000000 ","message":null})"}) {
    auto answer = classify_answer(200, body + "\n ");
    ASSERT_TRUE(answer) << body;
    EXPECT_TRUE(answer->is_null()) << body;
  }
  auto missing = classify_answer(200, R"({"code":"0"})");
  // The reader gets the data as it is, here null, and the text it returns on refusal ends up
  // behind a fixed prefix in a Decode error.
  auto as_record =
      decode_data<std::string>(*missing, [](const nlohmann::json& d) -> std::expected<std::string, std::string> {
        if (!d.is_object()) return std::unexpected(std::string("expected struct"));
        return std::string("x");
      });
  ASSERT_FALSE(as_record);
  EXPECT_EQ(as_record.error().kind(), Kind::Decode);
  EXPECT_EQ(as_record.error().detail(), "解析服务端响应 data 失败: expected struct");
  // read_no_data accepts null but refuses even an empty object.
  EXPECT_TRUE(decode_data<std::monostate>(*missing, read_no_data));
  EXPECT_FALSE(decode_data<std::monostate>(nlohmann::json::object(), read_no_data));
}

TEST(ApiClient, AuthorizationHeaderForms) {
  EXPECT_EQ(authorization_value({"bearer", "t"}), "Bearer t");
  EXPECT_EQ(authorization_value({"BeArEr", "t"}), "Bearer t");
  // Only the exact word, in any letter case, is normalised. With a trailing blank it no longer
  // matches, so it is passed on unchanged and two blanks appear before the token.
  EXPECT_EQ(authorization_value({"bearer ", "t"}), "bearer  t");
  EXPECT_EQ(authorization_value({"Token", "t"}), "Token t");
}

TEST(ApiClient, TruncatesByCharacters) {
  // The limit counts characters, not bytes: the result has 2 characters in 3 bytes, so a
  // multi-byte character is never cut in half here.
  EXPECT_EQ(truncate_chars("héllo", 2), "hé");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
  EXPECT_EQ(truncate_chars("语音转写", 3), "语音转");
}

TEST(ApiClient, ErrorCodesMessagesAndDebugForm) {
  EXPECT_EQ(ApiClientError::unauthorized().code(), "401001");
  // message() gives a fixed text for the user and not the service's own message, which stays
  // available through server_message() and debug().
  EXPECT_EQ(ApiClientError::server("1", "m").message(), "服务暂时不可用，请稍后重试");
  EXPECT_EQ(ApiClientError::transport("x").code(), "401003");
  EXPECT_EQ(ApiClientError::decode("x").message(), "服务器响应异常，请稍后重试");
  EXPECT_EQ(ApiClientError::server("200003", "a \"b\"").debug(), R"(Server { code: "200003", message: "a \"b\"" })");
}

// Each test gets a fixture of its own and thus a fresh server. A failed assertion in SetUp keeps
// the test body from running without one.
class ApiClientWire : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  AccountServer server;
};

TEST_F(ApiClientWire, SendsJsonWithTheUserAgentAndTheToken) {
  server.script("/v1/x", {AccountServer::ok({{"k", 1}})});
  auto client = ApiClient::account(server.origin() + "/");
  // The ordered type keeps z before a as inserted; the plain json type would sort the keys, and
  // the comparison with the sent body below would fail.
  nlohmann::ordered_json body;
  body["z"] = 1;
  body["a"] = 2;
  auto data = client->post_json("/v1/x", body, Authorization{"bearer", "tok"});
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ((*data)["k"], 1);
  auto request = server.requests_of("/v1/x").at(0);
  EXPECT_EQ(request["authorization"], "Bearer tok");
  EXPECT_EQ(request["user_agent"], "velmorante/0.4.4");
  EXPECT_EQ(request["content_type"], "application/json");
  EXPECT_EQ(request["body"], R"({"z":1,"a":2})");
}

TEST_F(ApiClientWire, CappedBodiesAreReadUpToTheLimitWhateverTheStatus) {
  ApiClientLimits capped = analytics_client_limits();
  std::string exact = R"({"code":"0","data":")";
  // The opening part has 20 characters and the closing part 2, so 4074 letters fill the body to
  // exactly 4096 bytes, the analytics cap.
  exact += std::string(4096 - exact.size() - 2, 'a') + "\"}";
  ASSERT_EQ(exact.size(), 4096u);
  server.script("/e", {{{"status", 200}, {"text", exact}},
                       {{"status", 200}, {"text", exact + " "}},
                       {{"status", 401}, {"text", exact + " "}},
                       {{"status", 200}, {"hex", "7b22636f6465223a2230227dff"}}});
  auto client = ApiClient::analytics(server.origin(), capped);
  // A body of exactly the cap is still accepted; one more byte, the added blank, is not.
  EXPECT_TRUE(client->get_json("/e", std::nullopt));
  // The second round has status 401 and still ends in the size error, so the cap is applied before
  // the status is looked at.
  for (int i = 0; i < 2; ++i) {
    auto over = client->get_json("/e", std::nullopt);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ApiClientError::decode("AI response too large"));
  }
  auto broken = client->get_json("/e", std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), ApiClientError::decode("Invalid AI response encoding"));
}

// Unlike a capped body, which is refused as a whole for broken encoding, this one gets U+FFFD
// (bytes EF BF BD) in place of the bad byte and then parses as usual.
TEST_F(ApiClientWire, UncappedBodiesReplaceBrokenText) {
  // {"code":"1","message":"a\xff"} — the message keeps a replacement character.
  server.script("/u", {{{"status", 200}, {"hex", "7b22636f6465223a2231222c226d657373616765223a2261ff227d"}}});
  auto client = ApiClient::account(server.origin());
  auto answer = client->get_json("/u", std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ApiClientError::server("1", "a\xEF\xBF\xBD"));
}

TEST_F(ApiClientWire, AHugeAnswerStopsAtTheCapInBoundedMemory) {
  // Each client offered a 1 GiB answer, made by the server as it sends: each stops at its cap
  // with its coded error, and the process never holds more than a few of those bytes.
  using testing_support::kCappedReadRssBound;
  using testing_support::kOneGiB;
  struct Case {
    const char* name;
    std::expected<ApiClient, ApiClientError> client;
    int status;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"account", ApiClient::account(server.origin()), 200, "读取服务端响应失败: 响应超过 1048576 字节"},
      {"account error answer", ApiClient::account(server.origin()), 500, "读取服务端响应失败: 响应超过 1048576 字节"},
      {"analytics", ApiClient::analytics(server.origin()), 200, "AI response too large"},
      {"ai", ApiClient::ai(server.origin(), 65536), 200, "AI response too large"},
  };
  for (const Case& c : cases) {
    // The prefix opens a JSON text that the flood then fills, so the body looks like a success for
    // as long as it is read. The size error must therefore come from counting bytes and not from
    // parsing.
    server.script("/huge", {{{"status", c.status}, {"flood", kOneGiB}, {"prefix", R"({"code":"0","data":")"}}});
    // This starts out holding a value, so the assertion below also fails if the measured call
    // never assigns a result.
    std::expected<nlohmann::json, ApiClientError> answer;
    auto growth = testing_support::peak_rss_growth([&] { answer = c.client->get_json("/huge", std::nullopt); });
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), ApiClientError::decode(c.detail)) << c.name;
    ASSERT_TRUE(growth) << "peak resident memory cannot be measured here";
    EXPECT_LT(*growth, kCappedReadRssBound) << c.name;
  }
}

TEST_F(ApiClientWire, RedirectsAreFewStayOnTheSchemeAndKeepTheTokenAtHome) {
  AccountServer elsewhere;
  ASSERT_TRUE(elsewhere.started());
  // The port is needed to name the same server by another host name: localhost reaches it too, yet
  // counts as a different origin, so the token must not go along.
  const std::string port = server.origin().substr(server.origin().rfind(':') + 1);
  auto redirect = [](const std::string& to) { return nlohmann::json{{"status", 302}, {"redirect", to}}; };
  server.set_default("/loop", redirect("/loop"));
  struct Case {
    const char* name;
    std::string to;  // where "/start" sends the client
    // Null means that the redirect must not be followed to an end and the request has to fail.
    AccountServer* lands_on;
    bool token_there;
  };
  const std::vector<Case> cases = {
      {"same origin", "/v1/x", &server, true},
      {"another port", elsewhere.origin() + "/v1/x", &elsewhere, false},
      {"another host name", "http://localhost:" + port + "/v1/x", &server, false},
      {"another scheme", "https://127.0.0.1:" + port + "/v1/x", nullptr, false},
      {"too many", "/loop", nullptr, false},
  };
  auto client = ApiClient::account(server.origin());
  // The servers are reset at the start of each round, and the count after the loop looks at the
  // last round, so the endless redirect has to stay last in the table.
  for (const Case& c : cases) {
    server.reset();
    elsewhere.reset();
    server.set_default("/loop", redirect("/loop"));
    server.script("/start", {redirect(c.to)});
    auto answer = client->post_json("/start", nlohmann::ordered_json::object(), Authorization{"Bearer", "secret"});
    if (c.lands_on) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().debug();
      auto landed = c.lands_on->requests_of("/v1/x");
      // Exactly one request shows that the redirect was followed once and that nothing is left
      // from an earlier round.
      ASSERT_EQ(landed.size(), 1u) << c.name;
      if (c.token_there) {
        EXPECT_EQ(landed[0]["authorization"], "Bearer secret") << c.name;
      } else {
        EXPECT_TRUE(landed[0]["authorization"].is_null()) << c.name;
      }
      continue;
    }
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().kind(), Kind::Transport) << c.name;
    EXPECT_TRUE(answer.error().detail().starts_with("请求服务端失败: ")) << c.name << ": " << answer.error().detail();
  }
  // The last case: "/start" and kMaxRedirects - 1 rounds of "/loop" were followed, no more.
  EXPECT_EQ(server.requests_of("/loop").size(), static_cast<std::size_t>(kMaxRedirects));
}

TEST_F(ApiClientWire, AStalledServiceEndsAtTheTotalTimeout) {
  server.script("/slow", {{{"stall", 30}, {"body", {{"code", "0"}}}}});
  ApiClientLimits limits = account_client_limits();
  // Only the total limit is shortened; connecting to the local server succeeds, and it is the wait
  // for the answer that runs out.
  limits.total_timeout = std::chrono::milliseconds(400);
  auto client = ApiClient::account(server.origin(), limits);
  // Were the limit not applied, the stalled answer would arrive as a success.
  auto answer = client->post_json("/slow", nlohmann::ordered_json::object(), std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::Transport);
  EXPECT_TRUE(answer.error().detail().starts_with("请求服务端失败: ")) << answer.error().detail();
}

TEST_F(ApiClientWire, AnAbandonedRequestEndsAtOnce) {
  server.script("/slow", {{{"stall", 30}, {"body", {{"code", "0"}}}}});
  auto client = ApiClient::account(server.origin());
  // The last argument is asked whether the caller has given up, and here it says yes from the
  // start. Giving up has no kind of its own: it is reported as Transport.
  auto answer = client->get_json("/slow", std::nullopt, [] { return true; });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::Transport);
}

TEST(ApiClientTransport, NoServiceIsATransportFailure) {
  // Nothing is expected to listen on port 1, so the connection itself fails and no status or body
  // exists to classify.
  auto client = ApiClient::account("http://127.0.0.1:1");
  auto answer = client->get_json("/v1/users/info", std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::Transport);
  EXPECT_TRUE(answer.error().detail().starts_with("请求服务端失败: "));
  // An unusable base address is not refused when the client is made; it shows only at the first
  // request, as a Transport error.
  auto unusable = ApiClient::account("not a url")->get_json("/x", std::nullopt);
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().kind(), Kind::Transport);
}

}  // namespace
}  // namespace brevo::auth
