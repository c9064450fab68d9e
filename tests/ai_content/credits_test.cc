/*
 * Runs get_ai_credits against a scripted local account server and checks both the JSON it yields
 * and the error code it fails with. Each test starts signed in, queues replies for the credits
 * path where it needs them, then makes the call through the account's state. Replies must be
 * scripted before the call that consumes them. Afterwards the tests look at the server's request
 * log or at whether the token is still stored, since a failed read may or may not end the sign-in.
 */
#include <gtest/gtest.h>

#include "ai_content/credits.h"
#include "tests/ai_content/official_server.h"

namespace brevo::ai_content {
namespace {

using testing_support::AccountServer;

constexpr std::string_view kCreditsPath = "/v1/ai/credits";

class Credits : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body. Signing in must leave the server's log empty,
  // because the last test expects no entries at all.
  void SetUp() override {
    ASSERT_TRUE(account.server.started());
    account.sign_in();
  }
  testing::SignedIn account;
};

TEST_F(Credits, TheSummaryIsAnsweredInItsOwnOrderWithNullsForWhatIsMissing) {
  account.server.script(
      std::string(kCreditsPath),
      {AccountServer::ok({{"cycleDays", 30}, {"officialAiAvailable", true}, {"extra", 1}, {"grantedCredits", "12.50"}}),
       AccountServer::ok({{"officialAiAvailable", false},
                          {"cycleDays", 7},
                          {"period", {{"validUntil", "v"}, {"startsAt", "s"}, {"endsAt", "e"}}},
                          {"availableCredits", nullptr}})});
  auto first = get_ai_credits(*account.state);
  ASSERT_TRUE(first);
  // Comparing dumped text rather than parsed JSON makes member order count. The unknown "extra" is
  // dropped, and an absent period becomes null just as an explicit null does.
  EXPECT_EQ(
      to_json(*first).dump(),
      R"({"officialAiAvailable":true,"period":null,"cycleDays":30,"grantedCredits":"12.50","availableCredits":null})");
  auto second = get_ai_credits(*account.state);
  ASSERT_TRUE(second);
  EXPECT_EQ(to_json(*second).dump(),
            R"({"officialAiAvailable":false,"period":{"startsAt":"s","endsAt":"e","validUntil":"v"},"cycleDays":7,)"
            R"("grantedCredits":null,"availableCredits":null})");
  auto sent = account.server.requests_of(std::string(kCreditsPath));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["authorization"], "Bearer " + account.token);
}

// 4294967296 is 2^32, one past the largest unsigned 32-bit value. The repeated members are written
// as raw text because a JSON object value cannot hold the same key twice.
TEST_F(Credits, UnreadableAnswersAreCreditsReadFailed) {
  struct Case {
    std::string what;
    nlohmann::json answer;
  } cases[] = {
      {"no cycleDays", AccountServer::ok({{"officialAiAvailable", true}})},
      {"credits as a number",
       AccountServer::ok({{"officialAiAvailable", true}, {"cycleDays", 1}, {"grantedCredits", 12}})},
      {"cycleDays past 32 bits", AccountServer::ok({{"officialAiAvailable", true}, {"cycleDays", 4294967296}})},
      {"data null", AccountServer::ok(nullptr)},
      {"refusal", AccountServer::refusal("200001")},
      {"server down", {{"status", 503}, {"text", "down"}}},
      {"a member twice",
       {{"status", 200},
        {"text", R"({"code":"000000","data":{"officialAiAvailable":true,"cycleDays":1,"cycleDays":30}})"}}},
      {"a period member twice",
       {{"status", 200},
        {"text", R"({"code":"000000","data":{"officialAiAvailable":true,"cycleDays":1,)"
                 R"("period":{"startsAt":"s","endsAt":"e","validUntil":"v","endsAt":"f"}}})"}}},
  };
  for (const auto& c : cases) {
    account.server.script(std::string(kCreditsPath), {c.answer});
    auto summary = get_ai_credits(*account.state);
    ASSERT_FALSE(summary) << c.what;
    EXPECT_EQ(summary.error().code(), "416018") << c.what;
  }
  // None of these failures, the refusal included, may cost the user the sign-in.
  EXPECT_TRUE(account.token_stored());
}

TEST_F(Credits, ARefusedTokenIsDroppedButTheAnswerStaysCreditsReadFailed) {
  account.server.script(std::string(kCreditsPath), {{{"status", 401}, {"body", {{"code", "110003"}}}}});
  auto summary = get_ai_credits(*account.state);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().code(), "416018");
  // The code matches that of an unreadable answer, so only the missing token shows the difference.
  EXPECT_FALSE(account.token_stored());
}

TEST_F(Credits, WithoutASignInTheLoginErrorComesBackAndNothingIsSent) {
  ASSERT_TRUE(account.state->repository.remove());
  auto summary = get_ai_credits(*account.state);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().code(), "402001");
  EXPECT_TRUE(account.server.log().empty());
}

}  // namespace
}  // namespace brevo::ai_content
