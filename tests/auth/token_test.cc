/*
 * Tests the life of an access token: reading its expiry, keeping it sealed in a file, renewing it
 * and dropping it when the service refuses it. The first tests are plain tables over the decoder
 * and the error mappings. The file tests go through a repository and the test keyring. The flow
 * tests put a token in the file, queue answers on a scripted server, call the module and then read
 * the file again, so both the returned result and what stays on disk are checked.
 */
#include "auth/token_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "auth/auth_error.h"
#include "auth/login_service.h"
#include "auth/official_ai_errors.h"
#include "auth/token_seal.h"
#include "base/secret/secret_store.h"
#include "tests/auth/account_server.h"
#include "tests/db/temp_dir.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/shared_keyring.h"

namespace brevo::auth {
namespace {

namespace fs = std::filesystem;
using testing_support::AccountServer;
using testing_support::jwt_with_exp;

// The flow tests hand this to the module as its clock, so an expiry can be put exactly on a limit
// or one second beside it.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(JwtClaims, ExpiryIsReadFromThePayload) {
  EXPECT_EQ(decode_jwt_claims(jwt_with_exp(kNow)).value(), kNow);
  // {"exp":1} padded, and with the standard alphabet.
  EXPECT_EQ(decode_jwt_claims("h.eyJleHAiOjF9.s").value(), 1);
  // No third part is needed to read the expiry. The payload has 14 characters and two of padding,
  // 16 in all; the same text with one padding character makes 15 and is refused below.
  EXPECT_EQ(decode_jwt_claims("h.eyJleHAiOjEwfQ==").value(), 10);
  struct Case {
    std::string token;
    std::string detail_prefix;
  };
  // The prefix tells which step gave up: splitting at the dot, decoding the payload or reading exp
  // from it. "header." gets through the first two with an empty payload and fails at the third, as
  // does a readable payload without exp.
  for (const Case& c : std::vector<Case>{
           {"no-dots", "token 格式无效"},
           {"header.", "解析 token exp 失败: "},
           {"h.eyJleHAiOjEwfQ=", "解码 token payload 失败: "},
           {"h.+/8.s", "解码 token payload 失败: "},
           {"h.eyJzdWIiOiJ4In0.s", "解析 token exp 失败: "},  // {"sub":"x"}
       }) {
    auto decoded = decode_jwt_claims(c.token);
    // This must be an ASSERT, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(decoded) << c.token;
    EXPECT_EQ(decoded.error().kind(), AuthError::Kind::InvalidToken) << c.token;
    EXPECT_TRUE(decoded.error().detail().starts_with(c.detail_prefix)) << c.token << ": " << decoded.error().detail();
    EXPECT_EQ(decoded.error().code(), "402009");
  }
}

TEST(AuthErrors, ServiceAnswersMapToSignInErrors) {
  struct Case {
    ApiClientError in;
    std::string code;
    std::string message;
  };
  // Codes are compared whole: "2000030" has one zero more than "200030" and gets the general
  // 401002, just like the unlisted "200132". The service's own text, "x" in these rows, does not
  // reach the user's message.
  for (const Case& c : std::vector<Case>{
           {ApiClientError::unauthorized(), "402001", "用户未登录或登录已过期"},
           {ApiClientError::server("200003", "x"), "402002", "验证码发送过于频繁"},
           {ApiClientError::server("200004", "x"), "402003", "验证码不存在或已过期"},
           {ApiClientError::server("200009", "x"), "402004", "验证码已使用"},
           {ApiClientError::server("200016", "x"), "402005", "验证码已过期"},
           {ApiClientError::server("200017", "x"), "402006", "验证码不正确"},
           {ApiClientError::server("200030", "x"), "402007", "邮件发送失败"},
           {ApiClientError::server("200131", "x"), "402008", "参数无效"},
           {ApiClientError::server("200132", "x"), "401002", "服务暂时不可用，请稍后重试"},
           {ApiClientError::server("2000030", "x"), "401002", "服务暂时不可用，请稍后重试"},
           {ApiClientError::transport("t"), "401003", "无法连接服务器，请检查网络后重试"},
           {ApiClientError::decode("d"), "401004", "服务器响应异常，请稍后重试"},
       }) {
    AuthError mapped = map_api_error_to_auth(c.in);
    EXPECT_EQ(mapped.code(), c.code) << c.in.debug();
    EXPECT_EQ(mapped.message(), c.message) << c.in.debug();
  }
  // The debug form keeps the detail for diagnosis, while the message shown to the user is a fixed
  // text without it.
  EXPECT_EQ(map_api_error_to_auth(ApiClientError::decode("d")).debug(), R"(Remote(Decode { detail: "d" }))");
  EXPECT_EQ(auth_error_repository("x").debug(), R"(RepositoryFailed { detail: "x" })");
  EXPECT_EQ(auth_error_repository("x").message(), "登录信息读写失败");
}

TEST(OfficialAiErrors, ServiceCodesMapToTheFeaturesKinds) {
  // The mapping returns one of three alternatives, so the code is fetched from whichever is held.
  // The last std::get throws if a further alternative is ever added and not handled here.
  auto code_of = [](const OfficialAiError& error) -> std::string {
    if (auto* failure = std::get_if<OfficialAiFailure>(&error)) return std::string(official_ai_failure_code(*failure));
    if (auto* auth = std::get_if<AuthError>(&error)) return std::string(auth->code());
    return std::string(std::get<ApiClientError>(error).code());
  };
  struct Case {
    ApiClientError in;
    std::string code;
  };
  // An unknown code such as "1" ends as 416014, and so do "2008110", which only begins like a
  // listed code, and transport or decode failures. "100000" and a missing sign-in keep their
  // general codes instead of getting one of this feature's.
  for (const Case& c : std::vector<Case>{
           {ApiClientError::server("200800", ""), "416006"},
           {ApiClientError::server("200802", ""), "416012"},
           {ApiClientError::server("200803", ""), "416003"},
           {ApiClientError::server("200804", ""), "416004"},
           {ApiClientError::server("200805", ""), "416013"},
           {ApiClientError::server("200806", ""), "416014"},
           {ApiClientError::server("200807", ""), "416007"},
           {ApiClientError::server("200808", ""), "416015"},
           {ApiClientError::server("200809", ""), "416016"},
           {ApiClientError::server("200810", ""), "416017"},
           {ApiClientError::server("200811", ""), "416019"},
           {ApiClientError::server("2008110", ""), "416014"},
           {ApiClientError::server("100000", "m"), "401002"},
           {ApiClientError::server("1", ""), "416014"},
           {ApiClientError::unauthorized(), "402001"},
           {ApiClientError::transport("time-out"), "416014"},
           {ApiClientError::decode("d"), "416014"},
       }) {
    EXPECT_EQ(code_of(map_service_error_code(c.in)), c.code) << c.in.debug();
  }
  // std::get throws unless the client error itself was passed through, which the code alone would
  // not prove.
  auto kept = map_service_error_code(ApiClientError::server("100000", "m"));
  EXPECT_EQ(std::get<ApiClientError>(kept).message(), "服务暂时不可用，请稍后重试");
}

// Stream buffer iterators take every byte, whitespace included, as sealed content needs. A file
// that cannot be opened gives an empty string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation keeps the tail of a longer earlier case from surviving. The temporary stream closes
// at the end of the statement, so the bytes are in the file before a load follows.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The token file against the test's own Secret Service.
class AccessTokenFile : public ::testing::Test {
 protected:
  // The repository was already created by its member initializer; its success is checked here,
  // before path() or a test dereferences it.
  void SetUp() override {
    ASSERT_TRUE(brevo::testing::shared_keyring_running());
    ASSERT_TRUE(repository);
  }
  const fs::path& path() const { return repository->path(); }
  // Files sealed so far can't be opened after this, and the next save has to make a new key. An
  // ASSERT that fails in here leaves only this helper, not the calling test.
  static void forget_key() { ASSERT_TRUE(secret::clear_password({kTokenKeyService, kTokenKeyAccount})); }

  // The order of these three members matters: each initializer uses the one before it, and
  // destruction runs backwards, so the folder outlives the repository.
  testing_support::TempDir temp;
  fs::path dir = temp.path() / "data";
  std::expected<AccessTokenRepository, AuthError> repository = AccessTokenRepository::create(dir);
};

TEST_F(AccessTokenFile, IsSealedPrivateAndReplacedWhole) {
  // A file that does not exist is a successful load of an empty optional; value() would throw if
  // it were reported as an error.
  EXPECT_FALSE(repository->load().value());
  const StoredAccessToken first{jwt_with_exp(kNow, "SIGNATURE-ONE"), "Bearer", kNow};
  ASSERT_TRUE(repository->save(first));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: owner only, for the
  // file and below for its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // No part of the record is readable in the file: not the token's header, payload or
  // signature, not its type, not the key names.
  std::string bytes = file_text(path());
  // Walks the parts between dots. For "aa.bb.cc" start is 0, 3 and 6, and dot is 2, 5 and npos.
  // The last part is still checked, since the loop's condition sees npos only after the body has
  // run.
  for (std::size_t start = 0, dot = 0; dot != std::string::npos; start = dot + 1) {
    dot = first.token.find('.', start);
    std::string part = first.token.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    EXPECT_EQ(bytes.find(part), std::string::npos) << part;
  }
  for (const char* word : {"Bearer", "token", "expiresAtEpochSeconds"})
    EXPECT_EQ(bytes.find(word), std::string::npos) << word;
  auto read = repository->load().value();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->token, first.token);
  EXPECT_EQ(read->token_type, "Bearer");
  EXPECT_EQ(read->expires_at_epoch_seconds, kNow);

  // Replaced, not rewritten in place: a new file (inode) holds the new token, no leftovers; the
  // same record sealed again differs (a fresh nonce).
  struct stat before {};
  ::stat(path().c_str(), &before);
  ASSERT_TRUE(repository->save(first));
  struct stat after {};
  ::stat(path().c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_NE(file_text(path()), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  ASSERT_TRUE(repository->remove());
  EXPECT_FALSE(fs::exists(path()));
  // Removing a file that is already gone counts as success, so a caller need not look first.
  ASSERT_TRUE(repository->remove());
}

TEST_F(AccessTokenFile, APlainRecordWrittenBeforeStillLoads) {
  // Written past the repository, so the file holds the record's plain text and no key is involved
  // in loading it.
  write_file(path(), stored_token_text({"plain.token.sig", "Bearer", 7}));
  auto read = repository->load().value();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->token, "plain.token.sig");
  EXPECT_EQ(read->expires_at_epoch_seconds, 7);
  // The next save seals it.
  ASSERT_TRUE(repository->save(*read));
  EXPECT_EQ(file_text(path()).find("plain.token.sig"), std::string::npos);
  EXPECT_EQ(repository->load().value()->token, "plain.token.sig");
}

TEST_F(AccessTokenFile, ContentThatDoesNotOpenIsAParseFailure) {
  // Two files of the same record are made under two keys. The second key is the one in the keyring
  // when the loop starts, so the damaged copies of other_key fail for their damage and the first
  // file fails for its key.
  ASSERT_TRUE(repository->save({"t.p.s", "Bearer", 5}));
  const std::string sealed = file_text(path());
  // A file sealed under a key that has since been replaced by a new one.
  forget_key();
  ASSERT_TRUE(repository->save({"t.p.s", "Bearer", 5}));
  const std::string other_key = file_text(path());
  std::string flipped = other_key;
  // Flips the lowest bit of the middle byte; the length stays the same, so only the content can
  // give the change away.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  struct Case {
    std::string what;
    std::string content;
    bool drop_key = false;
  };
  // The row that drops the key has to stay last: after it, the sealed rows would fail for want of
  // a key and no longer test their own damage. Cutting 20 bytes needs a file longer than that, or
  // the unsigned subtraction wraps and nothing is cut.
  for (const Case& c : std::vector<Case>{
           {"neither record nor sealed", "neither record nor sealed"},
           {"a changed byte", flipped},
           {"cut short", other_key.substr(0, other_key.size() - 20)},
           {"only the start", other_key.substr(0, 12)},
           {"sealed with another key", sealed},
           {"the key is gone", other_key, true},
       }) {
    if (c.drop_key) forget_key();
    write_file(path(), c.content);
    auto broken = repository->load();
    ASSERT_FALSE(broken) << c.what;
    EXPECT_EQ(broken.error().kind(), AuthError::Kind::RepositoryFailed) << c.what;
    EXPECT_TRUE(broken.error().detail().starts_with("解析 accessToken 失败: "))
        << c.what << ": " << broken.error().detail();
  }
}

// Without a Secret Service the token is not kept at all. A process keeps its first session bus,
// so this runs in a fresh one whose bus address leads nowhere.
TEST(AccessTokenFileWithoutSecretService, SaveFailsAndWritesNoFile) {
  // This style starts the test binary again for the child instead of only forking, so no bus
  // connection from earlier tests comes along.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing_support::TempDir temp;
  // The child's findings travel through stderr, where the pattern is matched. Its exit code is 0
  // whether or not the save was refused, so the pattern is what decides the test.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevoscribe-no-bus", 1);
        auto repository = AccessTokenRepository::create(temp.path());
        auto saved = repository->save({"t.p.s", "Bearer", 5});
        bool refused = !saved && saved.error().kind() == AuthError::Kind::RepositoryFailed &&
                       saved.error().detail().starts_with("写入 accessToken 失败: Secret Service");
        std::fprintf(stderr, "refused=%d file=%d\n", refused ? 1 : 0, fs::exists(repository->path()) ? 1 : 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "refused=1 file=0");
}

// The account module on a temporary folder against the scripted service, at a pinned time.
class TokenFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(brevo::testing::shared_keyring_running());
    ASSERT_TRUE(server.started());
    auto repository = AccessTokenRepository::create(temp.path());
    ApiClientLimits limits = account_client_limits();
    // A short overall limit keeps a stalled answer from holding up the tests for long.
    limits.total_timeout = std::chrono::milliseconds(3000);
    // The clock reads the fixture's now through the captured pointer, so the module must not be
    // used after the fixture is gone.
    state = std::make_shared<AuthModuleState>(std::move(*repository), *ApiClient::account(server.origin(), limits),
                                              [this] { return now.load(); });
  }
  // Puts a token in place without a login. The expiry goes both into the token and into the record
  // beside it, and the tag tells one token from another.
  void store(std::int64_t expires, const std::string& tag = "old") {
    ASSERT_TRUE(state->repository.save(StoredAccessToken{jwt_with_exp(expires, tag), "Bearer", expires}));
  }
  // Reads the file again on each call. An unreadable file throws, so an empty result means that no
  // token is stored.
  std::optional<StoredAccessToken> stored() { return state->repository.load().value(); }
  // The answer has no expiry field of its own; the module must take it from the token.
  static nlohmann::json token_answer(std::int64_t exp, const std::string& tag = "new") {
    return AccountServer::ok({{"token", jwt_with_exp(exp, tag)}, {"tokenType", "Bearer"}});
  }

  testing_support::TempDir temp;
  AccountServer server;
  // Atomic because the clock may be read from the threads that some tests start.
  std::atomic<std::int64_t> now{kNow};
  std::shared_ptr<AuthModuleState> state;
};

// Pins the edge of the margin. With one second more than the margin left, the stored token comes
// back and no request is made; with exactly the margin left, it is renewed, and the new expiry is
// both returned and written to the file.
TEST_F(TokenFlow, RefreshStartsAtSevenDaysLeft) {
  store(kNow + kRefreshMarginSeconds + 1);
  EXPECT_EQ(get_valid_access_token(*state)->expires_at_epoch_seconds, kNow + kRefreshMarginSeconds + 1);
  EXPECT_TRUE(server.requests_of("/v1/auth/token/refresh").empty());

  store(kNow + kRefreshMarginSeconds);
  server.script("/v1/auth/token/refresh", {token_answer(kNow + 30 * 86400)});
  auto renewed = get_valid_access_token(*state);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->expires_at_epoch_seconds, kNow + 30 * 86400);
  EXPECT_EQ(stored()->expires_at_epoch_seconds, kNow + 30 * 86400);
  auto request = server.requests_of("/v1/auth/token/refresh").at(0);
  EXPECT_EQ(request["body"], "{}");
  // The old token is what authorizes its own renewal, and the body carries nothing.
  EXPECT_EQ(request["authorization"], "Bearer " + jwt_with_exp(kNow + kRefreshMarginSeconds, "old"));
}

// has_access_token goes by the expiry, not by whether a file exists. Its false therefore does not
// mean that a login is needed: the same token can still be exchanged for a new one.
TEST_F(TokenFlow, AnExpiredTokenIsStillOfferedForRefresh) {
  store(kNow - 10);
  EXPECT_FALSE(has_access_token(*state).value());
  server.script("/v1/auth/token/refresh", {token_answer(kNow + 30 * 86400)});
  EXPECT_TRUE(get_valid_access_token(*state));
  EXPECT_TRUE(has_access_token(*state).value());
}

TEST_F(TokenFlow, ARefusedRefreshDropsTheTokenAFailedOneKeepsIt) {
  struct Case {
    nlohmann::json answer;
    std::string code;
    bool kept;
  };
  // The first three answers are refusals, after which the stored token is useless. The next two
  // tell nothing about the token, so it stays for a later try. In the last the service agreed but
  // sent a token whose expiry can't be read, and that must not overwrite the old one.
  for (const Case& c : std::vector<Case>{
           {{{"status", 401}, {"text", ""}}, "402001", false},
           {AccountServer::refusal("110003"), "402001", false},
           {AccountServer::refusal("120003", 500), "402001", false},
           {{{"status", 503}, {"text", "down"}}, "401003", true},
           {{{"stall", 30}, {"body", {{"code", "0"}}}}, "401003", true},
           {AccountServer::ok({{"token", "undecodable"}, {"tokenType", "Bearer"}}), "402009", true},
       }) {
    // Stored anew for each row, as the row before may have dropped it. With 100 seconds left a
    // renewal is due, and its failure is returned even though the old token has not yet expired.
    store(kNow + 100);
    server.script("/v1/auth/token/refresh", {c.answer});
    auto result = get_valid_access_token(*state);
    ASSERT_FALSE(result) << c.answer.dump();
    EXPECT_EQ(result.error().code(), c.code) << c.answer.dump();
    EXPECT_EQ(stored().has_value(), c.kept) << c.answer.dump();
    if (c.kept) {
      EXPECT_EQ(stored()->expires_at_epoch_seconds, kNow + 100);
    }
  }
}

TEST_F(TokenFlow, ConcurrentCallersShareOneRefresh) {
  store(kNow + 100);
  server.script("/v1/auth/token/refresh", {token_answer(kNow + 30 * 86400)});
  std::vector<std::future<std::expected<StoredAccessToken, AuthError>>> calls;
  // The count of one request holds however the threads are timed: a caller that starts after the
  // renewal finds a token with 30 days left and has no reason to ask.
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [this] { return get_valid_access_token(*state); }));
  for (auto& call : calls) EXPECT_TRUE(call.get());
  EXPECT_EQ(server.requests_of("/v1/auth/token/refresh").size(), 1u);
}

TEST_F(TokenFlow, ALogoutDuringTheRefreshWins) {
  store(kNow + 100);
  nlohmann::json slow = token_answer(kNow + 30 * 86400);
  // The delay holds the answer back, so that the removal below can come before it.
  slow["stall"] = 1;
  server.script("/v1/auth/token/refresh", {slow});
  auto refresher = std::async(std::launch::async, [this] { return get_valid_access_token(*state); });
  // The file goes away while the request is in flight: its answer must not bring it back.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Removing the file before the request is out would also end in LoginRequired, but without
  // testing the race. The deadline keeps the test from hanging if no request comes.
  while (server.requests_of("/v1/auth/token/refresh").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(state->repository.remove());
  auto result = refresher.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), AuthError::Kind::LoginRequired);
  EXPECT_FALSE(stored());
}

TEST_F(TokenFlow, ProtectedRequestsDropARefusedToken) {
  // Without a stored token the call ends before anything is sent, as the empty server log
  // confirms.
  EXPECT_EQ(std::get<AuthError>(send_protected_request(*state, "/v1/users/info", std::nullopt).error()).kind(),
            AuthError::Kind::LoginRequired);
  EXPECT_TRUE(server.log().empty());

  store(kNow + 30 * 86400);
  // The answers are used in order, one for each call: first a 401, then a refusal that is not
  // about the sign-in. With 30 days left no renewal comes in between.
  server.script("/v1/users/info", {{{"status", 401}, {"text", ""}}, AccountServer::refusal("200130")});
  auto refused = send_protected_request(*state, "/v1/users/info", std::nullopt);
  EXPECT_EQ(std::get<AuthError>(refused.error()).code(), "402001");
  EXPECT_FALSE(stored());

  store(kNow + 30 * 86400);
  auto not_found = send_protected_request(*state, "/v1/users/info", std::nullopt);
  // The service's other refusals come back unchanged as client errors and leave the token in
  // place.
  EXPECT_EQ(std::get<ApiClientError>(not_found.error()), ApiClientError::server("200130", "refused"));
  EXPECT_TRUE(stored());
}

// Two things must hold before the token goes: the error is a missing sign-in, and the refused
// token is the one now stored. Each of the first three calls breaks one of them. Otherwise a late
// refusal of an old token could delete the one that replaced it.
TEST_F(TokenFlow, ClearTokenIfCurrentOnlyForItsOwnRefusal) {
  store(kNow + 30 * 86400, "a");
  std::string token = stored()->token;
  clear_token_if_current(*state, token, ApiClientError::server("1", ""));
  clear_token_if_current(*state, token, ApiClientError::transport("t"));
  clear_token_if_current(*state, "another", ApiClientError::unauthorized());
  EXPECT_TRUE(stored());
  clear_token_if_current(*state, token, ApiClientError::unauthorized());
  EXPECT_FALSE(stored());
}

TEST_F(TokenFlow, LoginStoresTheTokenAndReportsTheOutcome) {
  testing_support::FakeAppHandle app;
  // One answer for each of the three logins below: a wrong code, a success without data and a full
  // success. The second is reported as a bad answer, 401004, since there is no token to keep.
  server.script(
      "/v1/auth/email-login",
      {AccountServer::refusal("200017"), AccountServer::ok(),
       AccountServer::ok({{"token", jwt_with_exp(kNow + 99, "l")}, {"tokenType", "Bearer"}, {"registered", true}})});
  auto wrong = email_login(app, *state, "a@b.c", "111111");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code(), "402006");
  EXPECT_FALSE(stored());
  auto no_data = email_login(app, *state, "a@b.c", "222222");
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().code(), "401004");
  auto good = email_login(app, *state, "a@b.c", "333333");
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->registered);
  EXPECT_EQ(good->token.expires_at_epoch_seconds, kNow + 99);
  // The body is compared as text, so the order of the keys and the fixed source count too.
  EXPECT_EQ(server.requests_of("/v1/auth/email-login").at(2)["body"],
            R"({"email":"a@b.c","code":"333333","source":"DESKTOP"})");
  // Joined while the app handle, the module and the server still exist, in case the login left
  // work on the pool.
  app.join_pool();
}

}  // namespace
}  // namespace brevo::auth
