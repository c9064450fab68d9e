/*
 * Checks the recording commands over the bridge: with a private sound server but no model, with no
 * sound server, and with tiny models that really run. The last path goes from install(), which
 * fills a home folder before the app starts on it, through selecting the model, recording a tone
 * and reading events, to stopping and fetching the saved result. One event stream, opened before
 * the recording, is read straight through, so lines seen before and after the stop form one list.
 */
#include <gtest/gtest.h>

#include "model/catalogue.h"
#include "tests/blackbox/black_box_app.h"
#include "tests/db/temp_dir.h"
#include "tests/model/model_hub.h"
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
  // Compared as raw text, so key order and spacing are part of the check; parsed JSON would ignore
  // both.
  EXPECT_EQ(sources.body, R"({"microphones":["Test Microphone"],"systemAudio":true})");
  EXPECT_EQ(app.call("get_live_recording").json(), nullptr);

  auto start = app.call("start_live_recording");
  EXPECT_EQ(start.status, 400);
  EXPECT_TRUE(start.json()["code"].get<std::string>().starts_with("411")) << start.body;
  EXPECT_EQ(app.call("get_live_recording").json(), nullptr);
  // Passes when the folder is missing or empty. The `&&` matters: is_empty throws on a path that
  // does not exist.
  EXPECT_FALSE(fs::exists(app.data_dir() / "recordings") && !fs::is_empty(app.data_dir() / "recordings"));

  // No recording is running here, so pause, resume, stop and edit must all give the same code.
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
  // An unknown permission name gets a bare JSON string as its error body, not an object with a
  // code as `microphone` does above.
  auto unknown = app.call("open_permission_settings", {{"permission", "camera"}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.json().is_string()) << unknown.body;
}

TEST(BlackBoxRecording, NoSoundServerListsNoMicrophones) {
  BlackBoxApp::Options options;
  options.extra_env = {{"PULSE_SERVER", "unix:/nonexistent/brevo-native"}};
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  // systemAudio stays true without a server; only the microphone list empties.
  EXPECT_EQ(app.call("list_recording_sources").body, R"({"microphones":[],"systemAudio":true})");
}

}  // namespace
}  // namespace brevo::blackbox

namespace brevo::blackbox {
namespace {

// Stand-in speech models (tiny networks with the real tensor names) installed as the default
// model, with pins that accept them: the real program then records with real recognition runs.
struct StandinModels {
  testing_support::TempDir home;
  // Built from `home`, so it must be declared after it.
  fs::path stubs = home / "stubs";

  // Returns the variables the app needs, or an empty map when a generator script fails; the caller
  // must check for that. The three scripts run in turn, and `||` stops at the first non-zero exit.
  std::map<std::string, std::string> install() {
    if (testing_support::run_program(
            {"/usr/bin/python3", BREVO_FIXTURES_DIR "/make_vad_stub_models.py", (stubs / "vad").string()}) != 0 ||
        testing_support::run_program(
            {"/usr/bin/python3", BREVO_FIXTURES_DIR "/make_asr_stub_models.py", (stubs / "asr").string()}) != 0 ||
        testing_support::run_program({"/usr/bin/python3", BREVO_FIXTURES_DIR "/make_campplus_stub_models.py",
                                      (stubs / "speaker").string()}) != 0) {
      return {};
    }
    const fs::path models = home / "data" / "com.brevoscribe" / "models";
    nlohmann::json pins = nlohmann::json::object();
    // Writes and pins the same bytes, so size and hash cannot drift from the file. A pin's key is
    // repository, slash, name, as in `SenseVoiceSmall-onnx/am.mvn`.
    auto put = [&](const std::string& repository, const std::string& name, const std::string& bytes) {
      model::testing::write_file(models / repository / name, bytes);
      pins[repository + "/" + name] = {{"size", bytes.size()}, {"sha256", model::testing::sha256_of(bytes)}};
    };
    auto copy = [&](const std::string& repository, const fs::path& from, const std::string& name) {
      put(repository, name, model::testing::read_file(from));
    };
    const std::string vad(model::kVadRepository);
    for (const char* name : {"config.yaml", "am.mvn"}) copy(vad, stubs / "vad" / name, name);
    // Installed under another name than the generator's, and pinned under the new one.
    copy(vad, stubs / "vad" / "model.onnx", "model_quant.onnx");
    // No generator output is used for this file: two literal bytes are written, and pinned with
    // size 2.
    put(vad, "configuration.json", "{}");
    copy(std::string(model::kSpeakerRepository), stubs / "speaker" / "campplus_cn.onnx", "campplus_cn.onnx");
    for (const char* name : {"config.yaml", "tokens.json", "am.mvn", "model_quant.onnx"}) {
      copy("SenseVoiceSmall-onnx", stubs / "asr" / "sense_voice" / name, name);
    }
    // Written last, once every put() has added its entry.
    model::testing::write_file(home / "pins.json", pins.dump());
    return {{"BREVO_MODEL_CATALOGUE_PINS", (home / "pins.json").string()}};
  }
};

TEST(BlackBoxRecording, RecordsTheMicrophoneShowsLinesAndSavesTheTranscript) {
  testing_support::PulseFixture pulse;
  ASSERT_TRUE(pulse.ready()) << pulse.log();
  StandinModels models;
  auto env = models.install();
  ASSERT_FALSE(env.empty());
  env["PULSE_SERVER"] = pulse.server();
  BlackBoxApp::Options options;
  options.home = models.home.path();
  options.extra_env = env;
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  EventStream events(app);
  // Works without a download because the files and matching pins are already in place.
  auto selected = app.call("select_default_model", {{"modelId", "sensevoice-small"}});
  ASSERT_EQ(selected.status, 200) << selected.body;

  auto start = app.call("start_live_recording");
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_EQ(start.json()["status"], "recording");
  // Played only after the start was answered, so the sound falls inside the recording.
  ASSERT_TRUE(pulse.play(pulse.tone(2.0, 300, 0.5, 44100, 1), "mic_sink"));
  std::optional<nlohmann::json> line;
  std::vector<std::vector<std::string>> status_keys;
  // Stops at the first line of text. Status events before it only leave their key lists, checked
  // after the loop. Ordered JSON is needed since the key order is under test.
  while (auto event = events.wait_for_ordered("recording://event", std::chrono::seconds(30))) {
    const auto& payload = (*event)["payload"];
    std::vector<std::string> keys;
    for (const auto& item : payload.items()) keys.push_back(item.key());
    if (payload["type"] == "status") status_keys.push_back(keys);
    if (payload["type"] == "segment") {
      // On the wire: "seq", then "type", then the kind's fields in their order.
      EXPECT_EQ(keys, (std::vector<std::string>{"seq", "type", "segment", "pendingSegments"}));
      std::vector<std::string> segment_keys;
      for (const auto& item : payload["segment"].items()) segment_keys.push_back(item.key());
      EXPECT_EQ(segment_keys, (std::vector<std::string>{"startMs", "endMs", "text"}));
      line = nlohmann::json(payload);
      break;
    }
  }
  ASSERT_TRUE(line) << app.output();
  ASSERT_FALSE(status_keys.empty());
  EXPECT_EQ(status_keys.front(), (std::vector<std::string>{"seq", "type", "status", "recordedMs"}));
  EXPECT_FALSE((*line)["segment"]["text"].get<std::string>().empty());

  auto stop = app.call("stop_live_recording");
  ASSERT_EQ(stop.status, 200) << stop.body;
  // The transcript holds exactly the lines the page was shown, in order.
  std::vector<std::string> shown{(*line)["segment"]["text"]};
  std::optional<nlohmann::json> finished;
  // Reads on in the same stream: lines that arrive before `finished` join the list, which already
  // holds the line seen earlier.
  while (auto event = events.wait_for("recording://event", std::chrono::seconds(30))) {
    const auto& payload = (*event)["payload"];
    if (payload["type"] == "segment") shown.push_back(payload["segment"]["text"]);
    if (payload["type"] == "finished") {
      finished = payload;
      break;
    }
  }
  ASSERT_TRUE(finished);
  // The stop call answers with the id itself, and the same value then fetches the saved record.
  EXPECT_EQ((*finished)["resultId"], stop.json());
  auto saved = app.call("get_transcription_result", {{"taskId", stop.json()}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const nlohmann::json record = saved.json();
  std::vector<std::string> stored;
  for (const auto& segment : record["segments"]) stored.push_back(segment["text"]);
  // Comparing whole lists catches lost, doubled and reordered lines alike.
  EXPECT_EQ(stored, shown) << saved.body;
  EXPECT_TRUE(fs::exists(record["file_path"].get<std::string>()));
  EXPECT_EQ(app.call("get_live_recording").json(), nullptr);
}

}  // namespace
}  // namespace brevo::blackbox
