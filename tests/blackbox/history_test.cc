/*
 * Runs the real program against a home folder filled beforehand and checks its history through
 * bridge commands and HTTP asset requests. One stored transcript is listed, searched, played back
 * and finally deleted, so the steps share state and their order matters: playback is refused until
 * it is granted, and deletion comes last.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/blackbox/black_box_app.h"
#include "tests/blackbox/stored_transcript.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;

TEST(BlackBoxHistory, CommandsAndSourcePlaybackOverTheBridge) {
  fs::path home = fs::temp_directory_path() / ("brevo-bb-history-" + std::to_string(::getpid()));
  // A run that ended early may have left a folder under the same process id.
  fs::remove_all(home);
  fs::create_directories(home);
  fs::path source = home / "meeting.wav";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // program starts.
  std::ofstream(source) << "0123456789";
  std::ofstream(home / "other.wav") << "secret";
  store_transcript(home, "task-1", source, 10,
                   {history::transcript_segment_new(0, 1500, 1, "你好，世界"),
                    history::transcript_segment_new(1500, 3000, 2, "Hello world")});

  BlackBoxApp::Options options;
  options.home = home;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  auto list = app.call("list_history");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.json().size(), 1u);
  EXPECT_EQ(list.json()[0]["preview"], "你好，世界 Hello world");
  // Matching ignores case: "HELLO" finds the second segment's "Hello world", and the answer holds
  // task ids, not records.
  EXPECT_EQ(app.call("search_history", {{"query", "HELLO"}}).json(), nlohmann::json::array({"task-1"}));
  EXPECT_EQ(app.call("search_history", {{"query", "'; DROP TABLE transcription_results; --"}}).json(),
            nlohmann::json::array());

  auto missing = app.call("get_transcription_result", {{"taskId", "nope"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_TRUE(missing.json()["code"].get<std::string>().starts_with("410"));

  // The path is absolute, so the URL has a double slash, as in "/asset//tmp/...".
  std::string asset = "/asset/" + std::string(source.string());
  EXPECT_EQ(app.request("GET", asset).status, 403);
  EXPECT_EQ(app.call("allow_source_playback", {{"taskId", "task-1"}}).status, 200);
  auto whole = app.request("GET", asset);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  // Both ends of a byte range are inclusive: 2-4 gives three bytes.
  auto part = app.request("GET", asset, {}, {"Range: bytes=2-4"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "234");
  // Only the granted file: its neighbour stays out of reach.
  EXPECT_EQ(app.request("GET", "/asset/" + (home / "other.wav").string()).status, 403);

  EXPECT_EQ(app.call("rename_history_record", {{"taskId", "task-1"}, {"fileName", ""}}).status, 400);
  EXPECT_EQ(app.call("delete_history_record", {{"taskId", "task-1"}}).status, 200);
  EXPECT_EQ(app.call("list_history").json(), nlohmann::json::array());
  // The source is not the program's own recording: it stays.
  EXPECT_TRUE(fs::exists(source));
  // Stop the program before its home folder is removed from under it.
  app.stop();
  fs::remove_all(home);
}

}  // namespace
}  // namespace brevo::blackbox
