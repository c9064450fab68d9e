#include <gtest/gtest.h>

#include "tests/blackbox/black_box_app.h"
#include "tests/support/pulse_fixture.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;

// The recording commands over the bridge, against a private sound server. Without a model a
// start fails before anything is created, and leaves no session and no file behind.
TEST(BlackBoxRecording, CommandsAnswerOverTheBridgeWithTheSoundServer) {
  testing_support::PulseFixture pulse;
  ASSERT_TRUE(pulse.ready()) << pulse.log();
  BlackBoxApp::Options options;
  options.extra_env = {{"PULSE_SERVER", pulse.server()}};
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  auto sources = app.call("list_recording_sources");
  ASSERT_EQ(sources.status, 200) << sources.body;
  EXPECT_EQ(sources.body, R"({"microphones":["Test Microphone"],"systemAudio":true})");
  EXPECT_EQ(app.call("get_live_recording").json(), nullptr);

  auto start = app.call("start_live_recording");
  EXPECT_EQ(start.status, 400);
  EXPECT_TRUE(start.json()["code"].get<std::string>().starts_with("411")) << start.body;
  EXPECT_EQ(app.call("get_live_recording").json(), nullptr);
  EXPECT_FALSE(fs::exists(app.data_dir() / "recordings") && !fs::is_empty(app.data_dir() / "recordings"));

  struct Case {
    const char* command;
    nlohmann::json args;
    const char* code;
  } cases[] = {
      {"pause_live_recording", nlohmann::json::object(), "415008"},
      {"resume_live_recording", nlohmann::json::object(), "415008"},
      {"stop_live_recording", nlohmann::json::object(), "415008"},
      {"edit_live_recording_segment", {{"startMs", 0}, {"text", "x"}}, "415008"},
      {"open_permission_settings", {{"permission", "microphone"}}, "415005"},
  };
  for (const Case& c : cases) {
    auto answer = app.call(c.command, c.args);
    EXPECT_EQ(answer.status, 400) << c.command;
    EXPECT_EQ(answer.json()["code"], c.code) << c.command << " " << answer.body;
  }
  auto unknown = app.call("open_permission_settings", {{"permission", "camera"}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.json().is_string()) << unknown.body;
}

TEST(BlackBoxRecording, NoSoundServerListsNoMicrophones) {
  BlackBoxApp::Options options;
  options.extra_env = {{"PULSE_SERVER", "unix:/nonexistent/brevo-native"}};
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  EXPECT_EQ(app.call("list_recording_sources").body, R"({"microphones":[],"systemAudio":true})");
}

}  // namespace
}  // namespace brevo::blackbox
