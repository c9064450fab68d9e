// AI content commands through the real program: states, refusals, a generation that fails for
// want of a sign-in, and the credits against a scripted account service on 127.0.0.1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "tests/auth/account_server.h"
#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;
using testing_support::AccountServer;

// Writes a finished transcription straight into the database, so that the program finds it at
// start and no audio has to be transcribed. It has to run before the program opens the same
// folder.
void prepare_transcript(const fs::path& data_dir) {
  auto pool = db::init_database(data_dir);
  ASSERT_TRUE(pool);
  history::HistoryRecord record;
  record.task_id = "task-1";
  record.file_path = "/media/meeting.wav";
  record.file_name = "meeting";
  record.created_at_ms = 1;
  record.completed_at_ms = 2;
  record.segments = {history::transcript_segment_new(0, 1500, 1, "你好，世界")};
  ASSERT_TRUE(history::sqlite_history_repository_new(*pool)->save_transcription(record));
}

// Writes the sign-in as plain JSON with the field names of a login answer, which spares the test a
// keyring and a login. The folder must already exist, since opening the file does not create it.
void store_sign_in(const fs::path& data_dir, const std::string& token) {
  const auto expires =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      30 * 86400;
  fs::path file = data_dir / "access_token.json";
  std::ofstream(file)
      << nlohmann::json{{"token", token}, {"tokenType", "Bearer"}, {"expiresAtEpochSeconds", expires}}.dump();
  ::chmod(file.c_str(), 0600);
}

// All seven keys are present even when idle. The comparison is between parsed values, so key order
// does not matter.
const nlohmann::json kIdle = nlohmann::json::parse(
    R"({"current_result":null,"is_generating":false,"draft":null,"thinking":null,"progress":null,"error":null})");

TEST(BlackBoxAiContent, StatesRefusalsAndAFailedOfficialGeneration) {
  fs::path home = fs::temp_directory_path() / ("brevo-bb-ai-" + std::to_string(::getpid()));
  fs::remove_all(home);
  // The program gets home/data as its XDG data folder and keeps its files in this folder below it.
  prepare_transcript(home / "data" / "com.brevoscribe");
  AccountServer server;
  ASSERT_TRUE(server.started());
  BlackBoxApp::Options options;
  // A home passed in is not deleted by the app object, so the test removes it at the end.
  options.home = home;
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = server.origin();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  EXPECT_EQ(app.call("get_ai_content_state", {{"taskId", "task-1"}}).json(), kIdle);
  EXPECT_EQ(app.call("get_ai_content_state", {{"taskId", "nope"}}).json()["code"], "416001");
  // The provider is the one used below, so it is the unknown model that gets refused.
  auto wrong_model = app.call("start_ai_generation", {{"taskId", "task-1"},
                                                      {"selection", {{"provider_id", "velmorante"}, {"model_id", "x"}}},
                                                      {"speakerLabel", "说话人"}});
  EXPECT_EQ(wrong_model.json()["code"], "416005") << wrong_model.body;
  auto no_selection = app.call("start_ai_generation", {{"taskId", "task-1"}, {"speakerLabel", "说话人"}});
  // A missing argument is a bad request with a plain message, unlike the refusals above, which
  // carry a code.
  EXPECT_EQ(no_selection.status, 400);
  EXPECT_NE(no_selection.body.find("missing required key selection"), std::string::npos) << no_selection.body;

  // Not signed in: the run asks for a login before sending anything.
  EventStream events(app);
  auto started =
      app.call("start_ai_generation", {{"taskId", "task-1"},
                                       {"selection", {{"provider_id", "velmorante"}, {"model_id", "deepseek-flash"}}},
                                       {"speakerLabel", "说话人"}});
  // The call returns while the run is still going, so the missing sign-in shows up later in the
  // state and not in this answer.
  EXPECT_EQ(started.json()["is_generating"], true) << started.body;
  auto changed = events.wait_for("ai-content://changed", std::chrono::seconds(20));
  ASSERT_TRUE(changed);
  // The event names only the task; what changed has to be fetched with a command.
  EXPECT_EQ((*changed)["payload"], (nlohmann::json{{"task_id", "task-1"}}));
  nlohmann::json state;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    // In a do loop, continue goes on to the condition. There a state not yet fetched gives a null
    // error, so the loop runs until an error appears or the time is up.
    if (!events.wait_for("ai-content://changed", std::chrono::seconds(1))) continue;
    state = app.call("get_ai_content_state", {{"taskId", "task-1"}}).json();
  } while (state["error"].is_null() && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(state["is_generating"], false);
  EXPECT_EQ(state["error"], (nlohmann::json{{"code", "402001"}, {"message", "用户未登录或登录已过期"}}));
  EXPECT_TRUE(server.requests_of("/v1/ai/organize/stream").empty());

  EXPECT_EQ(app.call("get_ai_credits").json()["code"], "402001");
  // The program has to end before its folder is removed, or it could still write there.
  app.stop();
  fs::remove_all(home);
}

TEST(BlackBoxAiContent, CreditsOfTheSignedInUser) {
  fs::path home = fs::temp_directory_path() / ("brevo-bb-credits-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "data" / "com.brevoscribe");
  store_sign_in(home / "data" / "com.brevoscribe", "tok-1");
  AccountServer server;
  ASSERT_TRUE(server.started());
  // The service leaves out the period and the granted credits, and the program must fill both in
  // as null. The available credits stay the text "8.5" and do not become a number.
  server.set_default(
      "/v1/ai/credits",
      AccountServer::ok({{"officialAiAvailable", true}, {"cycleDays", 30}, {"availableCredits", "8.5"}}));
  BlackBoxApp::Options options;
  options.home = home;
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = server.origin();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  auto credits = app.call("get_ai_credits");
  // Compares the raw text, so the order of the keys is checked too.
  EXPECT_EQ(
      credits.body,
      R"({"officialAiAvailable":true,"period":null,"cycleDays":30,"grantedCredits":null,"availableCredits":"8.5"})");
  EXPECT_EQ(server.requests_of("/v1/ai/credits").at(0)["authorization"], "Bearer tok-1");
  app.stop();
  fs::remove_all(home);
}

}  // namespace
}  // namespace brevo::blackbox
