/*
 * Checks who may talk to the bridge by sending requests with right and wrong credentials, Host and
 * Origin headers and comparing the status. A wrong Host or Origin is expected to give 403 even
 * when the token is right, and a missing or wrong token 401. The token may come in the start URL,
 * the session cookie or a bearer header, so tests that supply it themselves build their request
 * with authorized set to false. The last test searches the log file for the token.
 */
#include <fstream>
#include <sstream>

#include "base/log/log.h"
#include "tests/shell/bridge_fixture.h"

namespace brevo::shell::testing {
namespace {

TEST_F(BridgeTest, TokenUrlSetsTheSessionCookieAndRedirects) {
  start();
  auto res = send(request(http::verb::get, "/?token=" + token, false));
  EXPECT_EQ(res.result(), http::status::found);
  EXPECT_EQ(res[http::field::location], "/");
  EXPECT_EQ(res[http::field::set_cookie], "brevoscribe_session=" + token + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(server->start_url(), "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token);

  EXPECT_EQ(send(request(http::verb::get, "/?token=" + std::string(64, '0'), false)).result(),
            http::status::unauthorized);
}

TEST_F(BridgeTest, EveryOtherRequestNeedsTheCookieOrBearer) {
  // Takes any command and answers it, so the status of /ipc/ping below depends on access alone.
  start([](CommandCall call) {
    call.reply.respond(true);
    return true;
  });
  EXPECT_EQ(send(request(http::verb::get, "/", false)).result(), http::status::unauthorized);
  EXPECT_EQ(send(request(http::verb::post, "/ipc/ping", false)).result(), http::status::unauthorized);
  EXPECT_EQ(send(request(http::verb::get, "/ipc/events", false)).result(), http::status::unauthorized);

  auto wrong = request(http::verb::get, "/", false);
  // The right cookie name with one character too many: comparing only the beginning of the value
  // would let it through.
  wrong.set(http::field::cookie, "other=1; brevoscribe_session=" + token + "x");
  EXPECT_EQ(send(wrong).result(), http::status::unauthorized);

  auto cookie = request(http::verb::get, "/", false);
  // The session cookie comes second here, so the header has to be searched past "theme=dark".
  cookie.set(http::field::cookie, "theme=dark; brevoscribe_session=" + token);
  EXPECT_EQ(send(cookie).result(), http::status::ok);

  struct Case {
    std::string authorization;
    http::status expected;
  };
  // Several spaces after the scheme are accepted, but at least one is required, and the token must
  // match to its end.
  const std::vector<Case> cases = {
      {"Bearer " + token, http::status::ok},
      {"bearer " + token, http::status::ok},  // the scheme is case-insensitive
      {"BEARER " + token, http::status::ok},
      {"Bearer   " + token, http::status::ok},
      {"Bearer " + token + "x", http::status::unauthorized},
      {"Bearer" + token, http::status::unauthorized},
      {"Basic " + token, http::status::unauthorized},
      {"Bearer", http::status::unauthorized},
  };
  for (const auto& c : cases) {
    auto bearer = request(http::verb::post, "/ipc/ping", false);
    bearer.set(http::field::authorization, c.authorization);
    EXPECT_EQ(send(bearer).result(), c.expected) << c.authorization;
  }
}

TEST_F(BridgeTest, HostAndOriginMustBeTheBridgeItself) {
  start();
  std::string p = std::to_string(port);
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    http::status expected;
  };
  // Either loopback name goes with either, but the port must be the bridge's own and the origin's
  // scheme http. Browsers send the origin "null" for pages without one of their own, such as
  // sandboxed frames. A request without Origin is judged by Host only.
  const std::vector<Case> cases = {
      {"127.0.0.1:" + p, std::nullopt, http::status::ok},
      {"localhost:" + p, std::nullopt, http::status::ok},
      {"localhost:" + p, "http://127.0.0.1:" + p, http::status::ok},
      {"127.0.0.1:" + p, "http://localhost:" + p, http::status::ok},
      {"evil.example:" + p, std::nullopt, http::status::forbidden},  // DNS rebinding
      {"127.0.0.1", std::nullopt, http::status::forbidden},
      {"127.0.0.1:1", std::nullopt, http::status::forbidden},
      {"127.0.0.1:" + p, "http://evil.example", http::status::forbidden},
      {"127.0.0.1:" + p, "https://127.0.0.1:" + p, http::status::forbidden},
      {"127.0.0.1:" + p, "null", http::status::forbidden},
  };
  for (const auto& c : cases) {
    // Carries the valid cookie, so a 403 can only come from the two headers set below.
    auto req = request(http::verb::get, "/");
    req.set(http::field::host, c.host);
    if (c.origin) req.set(http::field::origin, *c.origin);
    EXPECT_EQ(send(req).result(), c.expected) << c.host << " " << c.origin.value_or("-");
  }
  // Forbidden before anything else: even the token exchange.
  auto exchange = request(http::verb::get, "/?token=" + token, false);
  exchange.set(http::field::host, "evil.example:" + p);
  EXPECT_EQ(send(exchange).result(), http::status::forbidden);
}

TEST_F(BridgeTest, TheTokenNeverReachesTheLog) {
  auto dir = fresh_dir("token-log");
  // Installed before start so that the server's "listening" line, looked for at the end, is
  // caught.
  ASSERT_TRUE(log::install_file_sink({dir, "bridge", 10 * 1024 * 1024, 5}));
  start([](CommandCall call) {
    call.reply.respond(nullptr);
    return true;
  });
  send(request(http::verb::get, "/?token=" + token, false));
  // The refused value contains the real token, so the search below would also find a log line that
  // quotes the rejected URL.
  send(request(http::verb::get, "/?token=bad" + token, false));
  call("plugin:log|log", nlohmann::json{{"level", 3}, {"message", "page here"}});
  // Stopping and then flushing before the file is read gets the server's lines into it.
  server->stop();
  log::flush();
  std::stringstream text;
  text << std::ifstream(dir / "bridge.log").rdbuf();
  // Shows that the log was really written and read; with an empty text the search for the token
  // would pass without proving anything.
  EXPECT_NE(text.str().find("[shell][bridge] listening port="), std::string::npos);
  EXPECT_EQ(text.str().find(token), std::string::npos);
}

}  // namespace
}  // namespace brevo::shell::testing
