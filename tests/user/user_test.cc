/*
 * Tests the signed-in user's life cycle against a scripted account service: fetching and caching
 * the user record, deleting the account, logging in and out, and what reaches the log. The token
 * and the cached record live in two separate stores on one temporary folder, and many tests check
 * which of the two survives a given answer. Each test scripts the service's answers before the
 * call that needs them. The clocks are pinned, so expiry times and timestamps are exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auth/token_service.h"
#include "base/log/log.h"
#include "tests/auth/account_server.h"
#include "tests/db/temp_dir.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/shared_keyring.h"
#include "user/session.h"
#include "user/user_info_service.h"

namespace brevo::user {
namespace {

namespace fs = std::filesystem;
using testing_support::AccountServer;
using testing_support::jwt_with_exp;

// This is 2027-01-15T08:00:00Z, the cachedAt value expected below.
constexpr std::int64_t kNow = 1'800'000'000;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both account states on one folder, against the scripted service, at a pinned time.
class UserFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with a missing
    // keyring or server, or with half-built states.
    ASSERT_TRUE(brevo::testing::shared_keyring_running());
    ASSERT_TRUE(server.started());
    auth::ApiClientLimits limits = auth::account_client_limits();
    // Caps a whole request at three seconds, so one that gets no answer fails the test soon.
    limits.total_timeout = std::chrono::milliseconds(3000);
    auth_state = std::make_shared<auth::AuthModuleState>(*auth::AccessTokenRepository::create(temp.path()),
                                                         *auth::ApiClient::account(server.origin(), limits),
                                                         [] { return kNow; });
    user_state = *init_user_module(temp.path());
    // The second clock, set to the same second as the auth state's; the two modules take their
    // time in different types.
    user_state->now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
    // The app holds the same objects as the fixture, so a command that finds its state through the
    // app changes what the tests inspect.
    app->states().manage(auth_state);
    app->states().manage(user_state);
  }
  void sign_in() {
    // 30 days from now, well clear of expiry. The log test uses 3 days, which is close enough to
    // trigger a refresh.
    ASSERT_TRUE(auth_state->repository.save({jwt_with_exp(kNow + 30 * 86400), "Bearer", kNow + 30 * 86400}));
  }
  // value() throws when loading fails, so a storage error fails the test and does not pass for "no
  // token".
  bool token_stored() { return auth_state->repository.load().value().has_value(); }
  // Looks for the file without parsing it, so a damaged cache counts as stored.
  bool cache_stored() { return fs::exists(user_state->repository.path()); }
  void put_cache() { ASSERT_TRUE(user_state->repository.save(CachedUserInfo{"old", {}, {}, {}, {}, "then"})); }

  // Members are destroyed in reverse order, so the folder outlives the server, the app and the
  // states that use it.
  testing_support::TempDir temp;
  AccountServer server;
  testing_support::BasicFakeApp<> app;
  std::shared_ptr<auth::AuthModuleState> auth_state;
  std::shared_ptr<UserModuleState> user_state;
};

TEST_F(UserFlow, SyncStoresTheRecordAndAnswersIt) {
  sign_in();
  server.script("/v1/users/info",
                {AccountServer::ok({{"id", "u1"}, {"email", "a@b.c"}, {"nickname", nullptr}, {"extra", 1}})});
  auto fetched = fetch_user_info(*auth_state, *user_state);
  ASSERT_TRUE(fetched);
  // Two layers: the outer one says whether the call failed, the inner one whether there is a user
  // at all.
  ASSERT_TRUE(*fetched);
  EXPECT_EQ((*fetched)->email, "a@b.c");
  EXPECT_EQ((*fetched)->cached_at, "2027-01-15T08:00:00Z");
  // The exact text of the file: the unknown member "extra" is dropped, and phone and userType,
  // absent from the answer, are written as null just like the nickname that was sent as null.
  EXPECT_EQ(read_text(user_state->repository.path()),
            "{\n  \"id\": \"u1\",\n  \"phone\": null,\n  \"email\": \"a@b.c\",\n  \"nickname\": null,\n"
            "  \"userType\": null,\n  \"cachedAt\": \"2027-01-15T08:00:00Z\"\n}");
  EXPECT_EQ(user_state->repository.load().value()->id, "u1");
  EXPECT_EQ(server.requests_of("/v1/users/info").at(0)["method"], "GET");
}

TEST_F(UserFlow, NoUsableSignInClearsTheCacheWithoutARequest) {
  put_cache();
  EXPECT_FALSE(fetch_user_info(*auth_state, *user_state).value());
  EXPECT_FALSE(cache_stored());
  // The expiry equals the current second, and that already counts as expired.
  ASSERT_TRUE(auth_state->repository.save({jwt_with_exp(kNow), "Bearer", kNow}));  // expired this second
  put_cache();
  EXPECT_FALSE(fetch_user_info(*auth_state, *user_state).value());
  EXPECT_FALSE(cache_stored());
  // Covers both rounds above: neither a missing nor an expired token may cause a request.
  EXPECT_TRUE(server.log().empty());
}

TEST_F(UserFlow, FailuresMapAndOnlyALostSignInClearsTheCache) {
  struct Case {
    nlohmann::json answer;
    std::string code;  // empty: answers null
    bool cache_kept;
    bool token_kept;
  };
  // A 401 means the sign-in is lost: the answer is null without an error, and both stores are
  // emptied. The other answers are errors that keep both, including user data with a missing,
  // numeric or repeated id.
  for (const Case& c : std::vector<Case>{
           {{{"status", 401}, {"text", ""}}, "", false, false},
           {AccountServer::refusal("200130"), "403001", true, true},
           {{{"status", 503}, {"text", "<html>down</html>"}}, "401003", true, true},
           {AccountServer::ok({{"email", "x"}}), "401004", true, true},
           {AccountServer::ok({{"id", 7}}), "401004", true, true},
           // A member given twice is not read as whichever came last.
           {{{"status", 200},
             {"text", R"({"code":"000000","message":"ok","data":{"id":"u1","email":"a@b.c","id":"u2"}})"}},
            "401004",
            true,
            true},
           {{{"status", 200},
             {"text", R"({"code":"000000","message":"ok","data":{"id":"u1","nickname":null,"nickname":"n"}})"}},
            "401004",
            true,
            true},
           {AccountServer::refusal("999999"), "401002", true, true},
       }) {
    // Both stores are filled again each round, because the 401 case empties them and the checks
    // below need a known start.
    sign_in();
    put_cache();
    server.script("/v1/users/info", {c.answer});
    auto fetched = fetch_user_info(*auth_state, *user_state);
    if (c.code.empty()) {
      ASSERT_TRUE(fetched) << c.answer.dump();
      EXPECT_FALSE(*fetched);
    } else {
      ASSERT_FALSE(fetched) << c.answer.dump();
      EXPECT_EQ(fetched.error().code(), c.code) << c.answer.dump();
    }
    EXPECT_EQ(cache_stored(), c.cache_kept) << c.answer.dump();
    EXPECT_EQ(token_stored(), c.token_kept) << c.answer.dump();
  }
  EXPECT_EQ(UserError::user_not_found().message(), "用户不存在");
}

TEST_F(UserFlow, ACorruptCacheIsARepositoryFailure) {
  std::ofstream(user_state->repository.path()) << "{broken";
  // A damaged file is reported and does not read as an empty cache.
  auto loaded = user_state->repository.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code(), "403004");
  EXPECT_TRUE(loaded.error().detail().starts_with("解析用户信息失败: "));
  EXPECT_TRUE(user_state->repository.remove());
  // The second removal finds no file and still succeeds, so cleanup can be repeated.
  EXPECT_TRUE(user_state->repository.remove());
}

TEST_F(UserFlow, DeletionEndsTheSessionOnlyWhenTheServiceConfirms) {
  // A SessionError holds one of several error types; the visit reads the code from whichever is
  // present.
  auto code_of = [](const std::expected<void, SessionError>& result) -> std::string {
    if (result) return "ok";
    return std::visit([](const auto& e) { return std::string(e.code()); }, result.error());
  };
  // Without a sign-in nothing is sent and the cache stays.
  put_cache();
  EXPECT_EQ(code_of(delete_account(*app, *auth_state, "123456")), "402001");
  EXPECT_TRUE(cache_stored());
  EXPECT_TRUE(server.log().empty());

  struct Case {
    nlohmann::json answer;
    std::string code;
    bool token_kept;
    bool cache_kept;
  };
  // Success with an object as data is not taken as a confirmation and ends in 401004; the plain
  // success without data is. A 401 drops the token here but keeps the cache, whereas fetching the
  // user record drops both.
  for (const Case& c : std::vector<Case>{
           {AccountServer::refusal("200131"), "402008", true, true},
           {{{"status", 401}, {"text", ""}}, "402001", false, true},
           {AccountServer::ok(nlohmann::json::object()), "401004", true, true},
           {AccountServer::ok(), "ok", false, false},
       }) {
    sign_in();
    put_cache();
    server.script("/v1/users/delete", {c.answer});
    EXPECT_EQ(code_of(delete_account(*app, *auth_state, "")), c.code) << c.answer.dump();
    EXPECT_EQ(token_stored(), c.token_kept) << c.answer.dump();
    EXPECT_EQ(cache_stored(), c.cache_kept) << c.answer.dump();
  }
  // The call without a sign-in sent nothing, so entry 0 comes from the first table row. It shows
  // that an empty code is sent as it is.
  EXPECT_EQ(server.requests_of("/v1/users/delete").at(0)["body"], R"({"code":""})");
}

TEST_F(UserFlow, LoginStartsTheAccountSyncLogoutEndsTheSession) {
  server.script("/v1/auth/email-login",
                {AccountServer::ok({{"token", jwt_with_exp(kNow + 30 * 86400)}, {"tokenType", "bearer"}})});
  // Scripted before the login, since the background sync may ask for the record as soon as the
  // login succeeds.
  server.script("/v1/users/info", {AccountServer::ok({{"id", "u9"}})});
  auto status = email_login_command(*app, *auth_state, "a@b.c", "654321");
  ASSERT_TRUE(status);
  // The status repeats the token type as the service spelled it, "bearer", while the request
  // header checked below says "Bearer".
  EXPECT_EQ(login_status_json(*status).dump(), R"({"isLoggedIn":true,"tokenType":"bearer","expiresAtEpochSeconds":)" +
                                                   std::to_string(kNow + 30 * 86400) + "}");
  // The sync runs in the background: wait for the record it stores.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cache_stored() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The file can appear before the background task has finished, so the pool is joined before the
  // record is read.
  app->join_pool();
  EXPECT_EQ(user_state->repository.load().value()->id, "u9");
  EXPECT_EQ(server.requests_of("/v1/users/info").at(0)["authorization"], "Bearer " + jwt_with_exp(kNow + 30 * 86400));

  ASSERT_TRUE(clear_session(*app, *auth_state));
  EXPECT_FALSE(token_stored());
  EXPECT_FALSE(cache_stored());
  EXPECT_TRUE(clear_session(*app, *auth_state));  // nothing left: still fine
}

TEST(AccountLog, NeitherTokenNorCodeReachTheLog) {
  ASSERT_TRUE(brevo::testing::shared_keyring_running());
  testing_support::TempDir temp;
  ASSERT_TRUE(log::install_file_sink({temp.path() / "logs", "account-test"}));
  AccountServer server;
  ASSERT_TRUE(server.started());
  // The marker text goes into the token itself, so a search of the log finds it if the token is
  // ever written out.
  const std::string token = jwt_with_exp(kNow + 3 * 86400, "SECRET-SIGNATURE");
  const std::string code = "918273";
  auto auth_state =
      std::make_shared<auth::AuthModuleState>(*auth::AccessTokenRepository::create(temp.path() / "data"),
                                              *auth::ApiClient::account(server.origin()), [] { return kNow; });
  testing_support::BasicFakeApp<> app;
  app->states().manage(auth_state);
  app->states().manage(*init_user_module(temp.path() / "data"));
  server.script("/v1/auth/email-login", {AccountServer::ok({{"token", token}, {"tokenType", "Bearer"}})});
  // A default answer and not a scripted one, so each refresh attempt gets the same failure,
  // however many there are.
  server.set_default("/v1/auth/token/refresh",
                     {{"status", 500}, {"body", {{"code", "1"}, {"message", "unavailable"}}}});
  ASSERT_TRUE(email_login_command(*app, *auth_state, "person@example.com", code));
  app->join_pool();  // the sync has tried the refresh (three days left) and logged its failure
  (void)auth::send_email_code(*app, *auth_state, "person@example.com", "en");
  (void)delete_account(*app, *auth_state, code);
  // Log lines may still be buffered, so they are flushed before the file is read.
  log::flush();
  std::string text = read_text(temp.path() / "logs" / "account-test.log");
  EXPECT_NE(text.find("[auth][service] email_login email_len=18 code_len=6"), std::string::npos) << text;
  EXPECT_NE(text.find("account_sync_user_failed reason=login_sync error_code=401002"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET-SIGNATURE"), std::string::npos) << text;
  EXPECT_EQ(text.find(code), std::string::npos) << text;
  EXPECT_EQ(text.find("person@example.com"), std::string::npos) << text;
}

}  // namespace
}  // namespace brevo::user
