#include <gtest/gtest.h>

#include <thread>

#include "tests/blackbox/black_box_app.h"
#include "tests/model/model_hub.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;
using model::testing::LocalHub;

constexpr std::string_view kSense = "SenseVoiceSmall-onnx";

// The stand-in models on a local hub, and the environment that points the program at them.
struct StandinHub {
  testing_support::TempDir dir;
  LocalHub hub{stage()};
  std::map<std::string, std::string> env() const {
    return {{"BREVO_MODEL_HUB_ORIGIN", hub.origin()}, {"BREVO_MODEL_CATALOGUE_PINS", (dir / "pins.json").string()}};
  }

 private:
  fs::path stage() {
    auto pins = model::testing::stage_standins(model::Catalogue::shipped(model::HubConfig{"http://unused", "SixStons"}),
                                               dir / "hub");
    model::testing::write_file(dir / "pins.json", pins);
    return dir / "hub";
  }
};

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(BlackBoxModel, KilledDownloadResumesAfterRestartAndTheCommandsAnswerOverTheBridge) {
  StandinHub standins;
  ASSERT_TRUE(standins.hub.started());
  BlackBoxApp::Options options;
  options.extra_env = standins.env();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  auto state = app.call("get_model_state");
  ASSERT_EQ(state.status, 200) << state.body;
  EXPECT_EQ(state.json()["default_asr_model_id"], "sensevoice-small");
  EXPECT_EQ(state.json()["models"].size(), 5u);
  EXPECT_FALSE(state.json()["default_model_ready"].get<bool>());
  EXPECT_EQ(app.call("get_model_download_progress").json(), nullptr);
  auto refused = app.call("select_default_model", {{"modelId", "qwen3-asr-0.6b-q6-k"}});
  EXPECT_EQ(refused.json()["code"], "411003") << refused.body;
  EXPECT_EQ(app.call("delete_model", {{"modelId", "sensevoice-small"}}).json()["code"], "411004");
  EXPECT_EQ(
      app.call("download_model", {{"modelId", "paraformer-large-zh-cn-contextual"}, {"repair", false}}).json()["code"],
      "411006");

  // The model file comes slowly; the process dies in the middle of it.
  standins.hub.script("model_quant.onnx", {"slow"});
  fs::path partial = app.data_dir() / "models" / kSense / "model_quant.onnx.download";
  EventStream events(app);
  std::thread caller([&] { app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}}); });
  bool midway = false;
  while (auto event = events.wait_for("model://download-event", std::chrono::seconds(20))) {
    const auto& report = (*event)["payload"];
    if (report["phase"] == "downloading" && report["file_path"] == "model_quant.onnx" && size_or_zero(partial) > 0) {
      midway = true;
      break;
    }
  }
  ASSERT_TRUE(midway);
  app.kill_hard();
  caller.join();
  std::uint64_t kept = size_or_zero(partial);
  ASSERT_GT(kept, 0u);
  EXPECT_FALSE(fs::exists(app.data_dir() / "models" / kSense / "model_quant.onnx"));

  BlackBoxApp::Options again = options;
  again.home = app.home();
  BlackBoxApp restarted(again);
  ASSERT_TRUE(restarted.started()) << restarted.output();
  auto done = restarted.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}});
  ASSERT_EQ(done.status, 200) << done.body;
  auto requests = standins.hub.requests_of("model_quant.onnx");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1]["remote"], kSense);
  std::string range = requests[1]["range"].get<std::string>();
  EXPECT_TRUE(range.starts_with("bytes=") && range != "bytes=0-") << range;
  EXPECT_FALSE(fs::exists(partial));

  auto ready = restarted.call("check_default_model");
  EXPECT_TRUE(ready.json()["ready"].get<bool>()) << ready.body;
  auto progress = restarted.call("get_model_download_progress").json();
  EXPECT_EQ(progress["phase"], "completed");
  EXPECT_EQ(progress["progress"], 100);
  EXPECT_EQ(restarted.call("get_default_model_languages").json().size(), 6u);
}

}  // namespace
}  // namespace brevo::blackbox
