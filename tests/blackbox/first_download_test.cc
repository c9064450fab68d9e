#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/blackbox/black_box_app.h"
#include "tests/model/shipped_standins.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t times_in(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The task of one imported file, followed to its end; its last event.
nlohmann::json task_end_of_import(BlackBoxApp& app, const fs::path& media) {
  EventStream events(app);
  auto imported = app.call("import_media", {{"paths", {media.string()}}});
  if (imported.status != 200) return imported.json();
  const std::string id = imported.json()["task_ids"][0];
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.wait_for("transcription://task-event", 5s);
    if (!event) continue;
    const auto& payload = (*event)["payload"];
    const std::string of = payload.contains("task_id") ? payload["task_id"] : payload["task"]["id"];
    if (of == id && (payload["type"] == "completed" || payload["type"] == "failed")) return payload;
  }
  return nullptr;
}

// A fresh install meets the catalogue it ships: the hub holds the default model's repositories
// at their shipped sizes, the pinned files are pinned to their stand-ins, and the speaker
// model, whose digest the catalogue does not know, stays unpinned. The first download must end
// with a ready model that runs a task.
TEST(BlackBoxFirstDownload, DefaultModelBecomesReadyOnAFreshInstallAndRunsATask) {
  testing_support::TempDir scratch;
  const auto shipped = model::Catalogue::shipped(model::HubConfig{"http://unused", "SixStons"});
  auto pins = model::testing::stage_shipped_standins(
      shipped, scratch / "hub", model::testing::default_model_sources(BREVO_TASK_STUB_DIR, scratch / "sources"));
  ASSERT_TRUE(pins);
  const std::string speaker_key = std::string(model::kSpeakerRepository) + "/campplus_cn.onnx";
  ASSERT_FALSE(nlohmann::json::parse(*pins).contains(speaker_key));
  model::testing::write_file(scratch / "pins.json", *pins);
  model::testing::LocalHub hub(scratch / "hub");
  ASSERT_TRUE(hub.started());

  BlackBoxApp::Options options;
  options.extra_env = {{"BREVO_MODEL_HUB_ORIGIN", hub.origin()},
                       {"BREVO_MODEL_CATALOGUE_PINS", (scratch / "pins.json").string()}};
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  auto state = app.call("get_model_state").json();
  ASSERT_EQ(state["default_asr_model_id"], "sensevoice-small");
  ASSERT_FALSE(state["default_model_ready"].get<bool>());

  auto done = app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}});
  ASSERT_EQ(done.status, 200) << done.body << app.output();
  EXPECT_EQ(done.json(), nullptr);
  EXPECT_TRUE(app.call("check_default_model").json()["ready"].get<bool>()) << app.output();

  // The speaker model was taken on its content, once, and its digest recorded and logged.
  const fs::path speaker = app.data_dir() / "models" / std::string(model::kSpeakerRepository);
  const std::string digest =
      model::testing::sha256_of_file(scratch / "hub" / model::kSpeakerRepository / "campplus_cn.onnx");
  EXPECT_EQ(times_in(app.output(), "[model][validation] unpinned_file_accepted"), 1u) << app.output();
  EXPECT_NE(app.output().find("campplus_cn.onnx sha256=" + digest), std::string::npos) << app.output();
  EXPECT_NE(model::testing::read_file(speaker / ".verified.json").find(digest), std::string::npos);

  const fs::path media = app.home() / "tone.wav";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=2:sample_rate=16000 "
                         "-af apad=pad_dur=1 '" +
                         media.string() + "'")
                            .c_str()),
            0);
  auto ended = task_end_of_import(app, media);
  ASSERT_EQ(ended["type"], "completed") << ended.dump() << app.output();

  // The verification cache lost, then damaged: the model stays ready without the network, the
  // speaker model judged on its content again and its digest recorded anew.
  for (const std::string damaged : {"", "{\"files\":{\"campplus_cn.onnx\":"}) {
    if (damaged.empty()) {
      fs::remove(speaker / ".verified.json");
    } else {
      model::testing::write_file(speaker / ".verified.json", damaged);
    }
    EXPECT_TRUE(app.call("check_default_model").json()["ready"].get<bool>()) << app.output();
    EXPECT_NE(model::testing::read_file(speaker / ".verified.json").find(digest), std::string::npos);
    ASSERT_EQ(app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}}).status, 200);
    EXPECT_EQ(hub.requests_of("campplus_cn.onnx").size(), 1u);
  }
  EXPECT_EQ(times_in(app.output(), "[model][validation] unpinned_file_rechecked"), 2u) << app.output();

  // Changed on disk after it was taken (same size, still a loadable model): not ready any
  // more, and the next download fetches it again instead of trusting it.
  std::string bytes = model::testing::read_file(speaker / "campplus_cn.onnx");
  bytes[bytes.size() / 2] ^= 0x01;
  model::testing::write_file(speaker / "campplus_cn.onnx", bytes);
  struct timespec later[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
  ::utimensat(AT_FDCWD, (speaker / "campplus_cn.onnx").c_str(), later, 0);
  EXPECT_FALSE(app.call("check_default_model").json()["ready"].get<bool>());
  ASSERT_EQ(app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}}).status, 200);
  EXPECT_EQ(hub.requests_of("campplus_cn.onnx").size(), 2u);
  EXPECT_EQ(hub.requests_of("model_quant.onnx").size(), 2u);  // VAD and SenseVoice, once each
  EXPECT_TRUE(app.call("check_default_model").json()["ready"].get<bool>());
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace brevo::blackbox
