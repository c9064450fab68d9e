#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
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
  // Must stay below `dir`: members are initialised in declaration order, and stage() writes into
  // `dir` while this one is being built. Destruction runs in reverse, so the hub goes before the
  // folder it serves.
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

// The first file a download of `model_id` fetches.
std::string first_file_of(std::string_view model_id) {
  // Both lookups are dereferenced unchecked, so `model_id` must be one the catalogue knows, with
  // at least one repository and one file. The tests rely on downloads following the listed order:
  // first repository, then its first file.
  auto model = model::find_asr_model(model_id);
  auto repository = model::find_model_repository(model::required_repositories(**model).front());
  return (*repository)->files.front().name;
}

// The error_code overload keeps a missing file from throwing, so the partial file can be polled
// before it exists. A missing file and an empty one both give 0.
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
  // Nothing has been downloaded at this point, and these three calls are checked for their refusal
  // codes. Run after the download, they would meet a different state.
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
  // The call stays open while the download runs, so it needs its own thread; the test must be free
  // to watch and kill.
  std::thread caller([&] { app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}}); });
  bool midway = false;
  while (auto event = events.wait_for("model://download-event", std::chrono::seconds(20))) {
    const auto& report = (*event)["payload"];
    // A report alone does not prove that anything reached the disk, so the partial file must also
    // have a size above 0 before the kill.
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
  // The same home lets the second process find the partial file; the copied options keep the same
  // hub and pins.
  again.home = app.home();
  BlackBoxApp restarted(again);
  ASSERT_TRUE(restarted.started()) << restarted.output();
  auto done = restarted.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}});
  ASSERT_EQ(done.status, 200) << done.body;
  // Request 0 belongs to the killed process and request 1 to the restarted one, which must ask for
  // a range. A header like `bytes=4096-` passes, while `bytes=0-` would mean the kept bytes were
  // not used.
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

TEST(BlackBoxModel, ASlowHubAndTheModelCallsQueuedBehindItLeaveTheQuickCommandsAnswering) {
  using namespace std::chrono_literals;
  StandinHub standins;
  ASSERT_TRUE(standins.hub.started());
  // The first file of the download comes one byte every 10 s: the transfer never times out
  // and never ends while the test looks.
  const std::string first = first_file_of("sensevoice-small");
  standins.hub.script(first, {"trickle:10"});
  BlackBoxApp::Options options;
  options.extra_env = standins.env();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  EventStream events(app);
  std::vector<std::thread> callers;
  callers.emplace_back([&] { app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}}); });
  // Ordered JSON keeps the keys as they were sent. Plain nlohmann::json sorts them by name, which
  // would hide a change in the order checked below.
  std::optional<nlohmann::ordered_json> downloading;
  while (auto event = events.wait_for_ordered("model://download-event", 20s)) {
    if ((*event)["payload"]["phase"] == "downloading") {
      downloading = (*event)["payload"];
      break;
    }
  }
  ASSERT_TRUE(downloading) << app.output();
  // The report's keys reach the page in their fixed order.
  EXPECT_EQ(keys_of(*downloading),
            (std::vector<std::string>{"model_id", "phase", "file_path", "downloaded_bytes", "total_bytes",
                                      "completed_files", "total_files", "progress"}));
  EXPECT_EQ((*downloading)["file_path"], first);

  // Three more model changes wait for the download (each needs the model lock).
  callers.emplace_back([&] { app.call("download_model", {{"modelId", "paraformer-large-en"}, {"repair", false}}); });
  callers.emplace_back([&] { app.call("select_default_model", {{"modelId", "sensevoice-small"}}); });
  callers.emplace_back([&] { app.call("delete_model", {{"modelId", "qwen3-asr-0.6b-q6-k"}}); });
  std::this_thread::sleep_for(500ms);

  // For several seconds every quick command answers within a second, and the progress is the
  // running download's.
  std::chrono::milliseconds slowest{0};
  int rounds = 0;
  for (auto until = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < until; ++rounds) {
    for (const char* command :
         {"list_history", "get_model_state", "check_default_model", "get_model_download_progress"}) {
      auto start = std::chrono::steady_clock::now();
      auto answer = app.call(command);
      // The cast drops fractions, so 999.9 ms counts as 999 and still passes the 1 s limit.
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      slowest = std::max(slowest, took);
      EXPECT_EQ(answer.status, 200) << command << " " << answer.body;
      EXPECT_LT(took, 1s) << command;
      if (std::string_view(command) == "get_model_download_progress") {
        EXPECT_EQ(answer.json()["phase"], "downloading") << answer.body;
        EXPECT_EQ(answer.json()["model_id"], "sensevoice-small") << answer.body;
      }
    }
    std::this_thread::sleep_for(200ms);
  }
  // Guards against passing on too few samples. Rounds of 1.4 s start at 0, 1.4, 2.8, 4.2 and 5.6
  // s, giving 5; rounds of 1.5 s give only 4.
  EXPECT_GE(rounds, 5);
  std::cout << "slowest quick answer during the slow download: " << slowest.count() << " ms\n";
  // With a byte every 10 s the four calls would stay open, so the app dies first. The joins are
  // needed because destroying a joinable std::thread ends the test program.
  app.kill_hard();
  for (auto& caller : callers) caller.join();
}

TEST(BlackBoxModel, ProgressDuringARetryIsTheRunningDownloadsNotAFailure) {
  using namespace std::chrono_literals;
  StandinHub standins;
  ASSERT_TRUE(standins.hub.started());
  // The first attempt at the first file meets a hub error: the download pauses 2 s and tries
  // again, and the second attempt trickles.
  const std::string first = first_file_of("sensevoice-small");
  // Two failing answers come before the trickle, so the download has to ask for this file a third
  // time before it can settle.
  standins.hub.script(first, {"status:503", "cut", "trickle:10"});
  BlackBoxApp::Options options;
  options.extra_env = standins.env();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();

  std::thread caller([&] { app.call("download_model", {{"modelId", "sensevoice-small"}, {"repair", false}}); });
  std::vector<std::string> phases;
  bool retried_twice = false;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    auto progress = app.call("get_model_download_progress").json();
    if (progress.is_object()) {
      EXPECT_EQ(progress["model_id"], "sensevoice-small");
      std::string phase = progress["phase"];
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
    // The third request shows that both scripted failures are behind and the trickle has been
    // reached.
    if (standins.hub.requests_of(first).size() >= 3) {
      retried_twice = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(retried_twice) << app.output();
  auto now = app.call("get_model_download_progress").json();
  EXPECT_EQ(now["phase"], "downloading") << now.dump();
  EXPECT_EQ(now["file_path"], first);
  // Through the failed attempts the answer was the running download's: never "failed".
  EXPECT_EQ(std::ranges::count(phases, "failed"), 0) << nlohmann::json(phases).dump();
  // Without this, the zero count above would also hold for an empty list.
  EXPECT_NE(std::ranges::find(phases, "downloading"), phases.end()) << nlohmann::json(phases).dump();
  app.kill_hard();
  caller.join();
}

// The hooks that let a test replace what the program trusts (the pins of the model files, the
// update endpoint and key, the account service) say so in the log whenever they take effect,
// and a program started without them says nothing of the kind.
TEST(BlackBoxModel, TrustAnchorReplacementsAreLoggedAsWarnings) {
  StandinHub standins;
  ASSERT_TRUE(standins.hub.started());
  // Joins all files in the log folder, in whatever order the directory yields them, so a line is
  // found wherever it was written. Called after stop(), when the app no longer writes.
  auto log_of = [](BlackBoxApp& app) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(app.log_dir())) text += read_text(entry.path());
    return text;
  };
  BlackBoxApp::Options options;
  options.extra_env = standins.env();
  options.extra_env["BREVOSCRIBE_UPDATE_ENDPOINT"] = "http://127.0.0.1:9/latest.json";
  options.extra_env["BREVOSCRIBE_UPDATE_PUBKEY"] = "RWTtestkey";
  options.extra_env["BREVO_ACCOUNT_BASE_URL"] = "http://127.0.0.1:9";
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  ASSERT_EQ(app.call("get_model_state").status, 200);
  EXPECT_EQ(app.stop(), 0);
  std::string text = log_of(app);
  for (const char* line :
       {"[model][catalogue] test_override_applied variable=BREVO_MODEL_CATALOGUE_PINS path=",
        "[updater][config] test_override_applied variable=BREVOSCRIBE_UPDATE_ENDPOINT "
        "value=http://127.0.0.1:9/latest.json",
        "[updater][config] test_override_applied variable=BREVOSCRIBE_UPDATE_PUBKEY value=RWTtestkey",
        "[auth][config] test_override_applied variable=BREVO_ACCOUNT_BASE_URL value=http://127.0.0.1:9"}) {
    auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    // Takes the part of the line before the match, where the level stands: with the newline at 100
    // and the match at 140, that is 40 characters. On the very first line `start` is npos, and the
    // unsigned `at - start` wraps to `at + 1`, so the cut begins at 0 and still covers the prefix.
    auto start = text.rfind('\n', at);
    std::string whole = text.substr(start == std::string::npos ? 0 : start, at - start);
    EXPECT_NE(whole.find("WARN"), std::string::npos) << whole;
  }

  // The control run gets none of the variables set above, so the marker must be missing from its
  // whole log.
  BlackBoxApp plain;
  ASSERT_TRUE(plain.started()) << plain.output();
  ASSERT_EQ(plain.call("get_model_state").status, 200);
  EXPECT_EQ(plain.stop(), 0);
  EXPECT_EQ(log_of(plain).find("test_override_applied"), std::string::npos);
}

}  // namespace
}  // namespace brevo::blackbox
