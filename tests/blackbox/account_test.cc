// Sign-in, the user's record, deletion and usage events through the real program against a
// scripted account service on 127.0.0.1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/auth/account_server.h"
#include "tests/blackbox/black_box_app.h"
#include "tests/support/keyring_fixture.h"
#include "tests/support/peak_rss.h"

namespace brevo::blackbox {
namespace {

using testing_support::AccountServer;
using testing_support::jwt_with_exp;

// Uses the system clock because token expiry is given in seconds since the epoch.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The program sends in the background, so a test has to poll before it looks at a request. More
// than count requests also satisfy the wait; false means that 20 seconds went by.
bool wait_for_requests(AccountServer& server, const std::string& path, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.requests_of(path).size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Joins the batches into one list in the order the requests were recorded, so a test can compare
// names without knowing how they were split into requests.
std::vector<std::string> sent_event_names(AccountServer& server) {
  std::vector<std::string> names;
  for (const auto& request : server.requests_of("/v1/analytics/events")) {
    auto batch = nlohmann::json::parse(request["body"].get<std::string>());
    for (const auto& event : batch["events"]) names.push_back(event["name"]);
  }
  return names;
}

TEST(AccountBlackBox, SignInRecordDeletionAndTheExitFlush) {
  // The keyring and the server are declared before the app, so they are destroyed after it and
  // still answer while the program shuts down.
  auto keyring = testing::KeyringFixture::start();
  ASSERT_TRUE(keyring) << keyring.error();
  AccountServer server;
  ASSERT_TRUE(server.started());
  BlackBoxApp::Options options;
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = server.origin();
  options.extra_env["DBUS_SESSION_BUS_ADDRESS"] = (*keyring)->bus_address();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  // "app_open" is sent at once.
  ASSERT_TRUE(wait_for_requests(server, "/v1/analytics/events", 1));
  // Exactly one name is expected here, because later events stay queued until the program exits.
  EXPECT_EQ(sent_event_names(server), std::vector<std::string>{"app_open"}) << server.log().dump();

  EXPECT_EQ(app.call("has_access_token").json(), false);
  EXPECT_EQ(app.call("get_user_info").json(), nullptr);
  // Without a sign-in a sync answers null, not an error.
  EXPECT_EQ(app.call("sync_user_info").json(), nullptr);

  EXPECT_EQ(app.call("send_email_code", {{"email", "person@example.com"}, {"locale", "en"}}).json(), nullptr);
  // The body is compared as text, which fixes the key order and spacing as well as the values.
  EXPECT_EQ(server.requests_of("/v1/auth/send-email-code").at(0)["body"],
            R"({"email":"person@example.com","locale":"en"})");

  // Thirty days ahead. The login answer below carries no expiry of its own, so the value the
  // program reports has to come from the token.
  const std::int64_t expires = now_seconds() + 30 * 86400;
  const std::string token = jwt_with_exp(expires, "SECRET-SIGNATURE");
  // Scripted answers are used up in order: the first login is refused and the second accepted. The
  // user record is a default instead, because it is fetched more than once.
  server.script("/v1/auth/email-login",
                {AccountServer::refusal("200017"),
                 AccountServer::ok({{"token", token}, {"tokenType", "Bearer"}, {"registered", true}})});
  server.set_default("/v1/users/info", AccountServer::ok({{"id", "u-1"}, {"email", "person@example.com"}}));
  auto wrong = app.call("email_login", {{"email", "person@example.com"}, {"code", "000000"}});
  // The service's own code 200017 reaches the caller as 402006.
  EXPECT_EQ(wrong.json()["code"], "402006") << wrong.body;
  EXPECT_EQ(app.call("has_access_token").json(), false);

  auto signed_in = app.call("email_login", {{"email", "person@example.com"}, {"code", "918273"}});
  EXPECT_EQ(signed_in.json(),
            nlohmann::json({{"isLoggedIn", true}, {"tokenType", "Bearer"}, {"expiresAtEpochSeconds", expires}}))
      << signed_in.body;
  // The account sync after the sign-in fetches and stores the record.
  ASSERT_TRUE(wait_for_requests(server, "/v1/users/info", 1));
  EXPECT_EQ(server.requests_of("/v1/users/info").at(0)["authorization"], "Bearer " + token);
  // The request having arrived does not mean that the record is stored yet, so the stored copy is
  // polled separately.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.call("get_user_info").json() == nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(app.call("get_user_info").json()["id"], "u-1");
  EXPECT_EQ(app.call("has_access_token").json(), true);
  EXPECT_EQ(app.call("sync_user_info").json()["email"], "person@example.com");

  // The stored sign-in is the user's alone and sealed: the token cannot be read from it.
  struct stat info {};
  ASSERT_EQ(::stat((app.data_dir() / "access_token.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string stored = read_text(app.data_dir() / "access_token.json");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("SECRET-SIGNATURE"), std::string::npos);
  // The part before the first dot is searched for too, so a file that hid only the signature would
  // still fail.
  EXPECT_EQ(stored.find(token.substr(0, token.find('.'))), std::string::npos);

  EXPECT_EQ(app.call("track_event", {{"name", "result_copy"}, {"props", nlohmann::json::object()}}).json(), nullptr);
  // Answered just like the event above, but the list checked after the stop holds "app_open" once,
  // so this one is not sent.
  EXPECT_EQ(app.call("track_event", {{"name", "app_open"}, {"props", nullptr}}).json(), nullptr);

  // A refused deletion must leave the user signed in; only the accepted one clears both the token
  // and the stored record.
  server.script("/v1/users/delete", {AccountServer::refusal("200017"), AccountServer::ok()});
  EXPECT_EQ(app.call("delete_account", {{"code", "111111"}}).json()["code"], "402006");
  EXPECT_EQ(app.call("has_access_token").json(), true);
  EXPECT_EQ(app.call("delete_account", {{"code", "222222"}}).json(), nullptr);
  EXPECT_EQ(app.call("has_access_token").json(), false);
  EXPECT_EQ(app.call("get_user_info").json(), nullptr);

  // What was queued since "app_open" goes out once, at exit.
  EXPECT_EQ(app.stop(), 0);
  // Must follow the stop, which sends the queue. The names keep the order of the calls, with the
  // refused login as "login_fail", and neither deletion adds one.
  EXPECT_EQ(sent_event_names(server),
            (std::vector<std::string>{"app_open", "login_code_send", "login_fail", "login_success", "result_copy"}));

  // Read after the exit, so that lines written during shutdown are searched as well.
  std::string log_text;
  for (const auto& entry : std::filesystem::directory_iterator(app.log_dir())) {
    std::ifstream in(entry.path());
    log_text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log_text.find("[auth][command] email_login email_len=18 code_len=6"), std::string::npos);
  for (const char* secret : {"SECRET-SIGNATURE", "918273", "person@example.com"})
    EXPECT_EQ(log_text.find(secret), std::string::npos) << secret;
}

TEST(AccountBlackBox, WithoutASecretServiceTheSignInIsRefusedNotKeptInPlainText) {
  AccountServer server;
  ASSERT_TRUE(server.started());
  BlackBoxApp::Options options;
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = server.origin();
  // No socket exists at this path, so the program cannot reach a Secret Service and has nowhere to
  // get a sealing key.
  options.extra_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/brevoscribe-no-bus";
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  const std::string token = jwt_with_exp(now_seconds() + 30 * 86400, "SECRET-SIGNATURE");
  // The service accepts the login, so the refusal below can only come from the failure to store
  // the token.
  server.script("/v1/auth/email-login", {AccountServer::ok({{"token", token}, {"tokenType", "Bearer"}})});
  auto refused = app.call("email_login", {{"email", "person@example.com"}, {"code", "918273"}});
  EXPECT_EQ(refused.json()["code"], "402010") << refused.body;
  EXPECT_EQ(app.call("has_access_token").json(), false);
  EXPECT_EQ(app.stop(), 0);
  // Checked after the exit, when no late write can still create the file.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "access_token.json"));
  std::string log_text;
  for (const auto& entry : std::filesystem::directory_iterator(app.log_dir())) log_text += read_text(entry.path());
  EXPECT_NE(log_text.find("写入 accessToken 失败: Secret Service"), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find("SECRET-SIGNATURE"), std::string::npos);
}

TEST(AccountBlackBox, HugeAnswersLeaveTheProgramsMemoryAsItWas) {
  // Two 1 GiB answers, made by the service as it sends them: each request fails with its code,
  // and the program's peak resident memory rises by less than the bound.
  AccountServer server;
  ASSERT_TRUE(server.started());
  BlackBoxApp::Options options;
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = server.origin();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  // The prefix begins a JSON object and leaves its string open, so the answer starts out like a
  // real one.
  const nlohmann::json huge = {{"status", 200}, {"flood", testing_support::kOneGiB}, {"prefix", R"({"code":")"}};
  server.script("/v1/auth/send-email-code", {huge, huge});
  std::vector<std::string> codes;
  // The process id makes this measure the program and not the test itself. The answers are only
  // collected inside and are compared once the measuring is over.
  auto growth = testing_support::peak_rss_growth(
      [&] {
        for (int i = 0; i < 2; ++i) {
          auto answer = app.call("send_email_code", {{"email", "person@example.com"}, {"locale", "en"}});
          auto failure = answer.json();
          // An answer that is not an object is kept whole, so a failed comparison shows what came
          // back.
          codes.push_back(failure.is_object() ? failure.value("code", "") : answer.body);
        }
      },
      std::to_string(app.pid()));
  EXPECT_EQ(codes, (std::vector<std::string>{"401004", "401004"}));
  // The growth is empty where it cannot be measured, so this has to come before the value is read.
  ASSERT_TRUE(growth) << "the program's peak resident memory cannot be measured here";
  EXPECT_LT(*growth, testing_support::kCappedReadRssBound);
  EXPECT_EQ(app.stop(), 0);
}

TEST(AccountBlackBox, AnalyticsSwitchedOffSendsNothing) {
  AccountServer server;
  ASSERT_TRUE(server.started());
  BlackBoxApp::Options options;
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = server.origin();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  // Waits for "app_open" to go out first; switched off earlier, the program might or might not
  // have sent it.
  ASSERT_TRUE(wait_for_requests(server, "/v1/analytics/events", 1));
  EXPECT_EQ(app.call("set_analytics_enabled", {{"enabled", false}}).json(), false);
  EXPECT_EQ(app.call("get_analytics_enabled").json(), false);
  // With analytics on, this call and the next would each queue an event, as the sign-in test
  // shows. The stop would then send both.
  EXPECT_EQ(app.call("send_email_code", {{"email", "a@b.c"}, {"locale", "ja"}}).json(), nullptr);
  EXPECT_EQ(app.call("track_event", {{"name", "result_copy"}, {"props", nlohmann::json::object()}}).json(), nullptr);
  EXPECT_EQ(app.stop(), 0);
  EXPECT_EQ(sent_event_names(server), std::vector<std::string>{"app_open"});
}

}  // namespace
}  // namespace brevo::blackbox
