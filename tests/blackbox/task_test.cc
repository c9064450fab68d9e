/*
 * Imports media into a separately running app and follows each task through its events to a
 * result, a failure code or a discard. The fixture fills a temporary home with models, their pins
 * and small media files, and every app of a test starts in that home, so a restart finds what the
 * run before it left. Tests open TaskEvents before they import, so the stream is there when the
 * first event is sent, and then wait on the growing list of events.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "model/catalogue.h"
#include "model/sha256.h"
#include "tests/blackbox/black_box_app.h"
#include "tests/db/temp_dir.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kStubs = BREVO_TASK_STUB_DIR;

// A file that cannot be opened reads as an empty string, so a wrong stub path would show up as an
// empty model file with a pin of size 0.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent directories come first because an output stream does not create them. The temporary
// stream is closed on return, so the file can be read or run at once.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The stand-in models installed where the program looks for its models, and the pins that make
// the catalogue accept exactly these files.
fs::path install_standin_models(const fs::path& home) {
  const fs::path root = home / "data" / "com.brevoscribe" / "models";
  const std::string vad(model::kVadRepository), speaker(model::kSpeakerRepository);
  // Each entry is directory, file name and contents. Installed names can differ from the stubs':
  // the voice model is kept as model.onnx but installed as model_quant.onnx.
  const std::vector<std::tuple<std::string, std::string, std::string>> files = {
      {vad, "config.yaml", read_bytes(kStubs / "vad/config.yaml")},
      {vad, "am.mvn", read_bytes(kStubs / "vad/am.mvn")},
      {vad, "configuration.json", "{}"},
      {vad, "model_quant.onnx", read_bytes(kStubs / "vad/model.onnx")},
      {"SenseVoiceSmall-onnx", "config.yaml", read_bytes(kStubs / "asr/sense_voice/config.yaml")},
      {"SenseVoiceSmall-onnx", "tokens.json", read_bytes(kStubs / "asr/sense_voice/tokens.json")},
      {"SenseVoiceSmall-onnx", "am.mvn", read_bytes(kStubs / "asr/sense_voice/am.mvn")},
      {"SenseVoiceSmall-onnx", "model_quant.onnx", read_bytes(kStubs / "asr/sense_voice/model_quant.onnx")},
      {speaker, "campplus_cn.onnx", read_bytes(kStubs / "campplus/campplus_cn.onnx")},
  };
  nlohmann::json pins = nlohmann::json::object();
  for (const auto& [dir, name, bytes] : files) {
    write_bytes(root / dir / name, bytes);
    model::Sha256 digest;
    digest.update(bytes);
    // The key is the path below the models directory, such as "SenseVoiceSmall-onnx/tokens.json".
    // Size and digest come from the very bytes just written, so a changed stub needs no edit here;
    // the "{}" file gets size 2.
    pins[dir + "/" + name] = {{"size", bytes.size()}, {"sha256", digest.hex_digest()}};
  }
  write_bytes(home / "pins.json", pins.dump());
  return home / "pins.json";
}

// The shell splits the command and nothing here quotes it, so paths put into it must hold no
// spaces or shell characters. Output is dropped; only exit status 0 counts as success.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Real media made with ffmpeg: tone stands for speech to the stand-in models.
void make_media(const fs::path& dir) {
  fs::create_directories(dir);
  // Two seconds of tone and one of padded silence make a file of three seconds. The trailing space
  // matters, as the output options are appended directly.
  const std::string tone = "-f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 -af apad=pad_dur=1 ";
  ASSERT_TRUE(run("ffmpeg -y " + tone + "-ac 2 " + (dir / "a-speech.flac").string()));
  ASSERT_TRUE(run("ffmpeg -y " + tone + "-ac 1 " + (dir / "b-speech.mp3").string()));
  // One video and two audio tracks, at 440 and 660 Hz. Without the explicit maps ffmpeg would keep
  // a single audio track.
  ASSERT_TRUE(
      run("ffmpeg -y -f lavfi -i testsrc=size=64x64:rate=10:duration=3 "
          "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i sine=frequency=660:duration=3 "
          "-map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac " +
          (dir / "c-clip.mp4").string()));
  // Must not become a task: importing the whole folder has to give three ids, and importing this
  // file by itself has to be refused.
  write_bytes(dir / "notes.txt", "not media");
}

// Keeps each event it receives, so a test can wait several times and still look back at earlier
// ones. Both lists grow together: the same index is the same event.
struct TaskEvents {
  explicit TaskEvents(BlackBoxApp& app) : stream(app) {}
  // Collects task events until `done` holds for the list so far.
  bool until(const std::function<bool(const std::vector<nlohmann::json>&)>& done, std::chrono::seconds limit = 90s) {
    // One deadline covers the whole call. The time left is worked out anew for each wait, so a
    // steady flow of unrelated events cannot stretch it. The condition is tested before the first
    // wait, so events collected by an earlier call can satisfy it at once.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(all)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      auto event = stream.wait_for_ordered("transcription://task-event", left);
      if (!event) return false;
      // The ordered form is stored first because converting to plain json sorts the keys and loses
      // the order they were sent in.
      wire.push_back((*event)["payload"]);
      all.push_back(nlohmann::json(wire.back()));
    }
    return true;
  }
  // Some events carry only a top-level "task_id", the others a whole "task" object with its own
  // "id"; both forms lead to the same id.
  static std::string id_of(const nlohmann::json& e) { return e.contains("task_id") ? e["task_id"] : e["task"]["id"]; }
  std::vector<nlohmann::json> of(const std::string& id) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : all) {
      if (id_of(e) == id) out.push_back(e);
    }
    return out;
  }
  // True if an event of this type was seen at any time, not only as the latest one. After a retry,
  // the "failed" of the first run therefore still counts.
  bool ended(const std::string& id, const std::string& type) const {
    for (const auto& e : all) {
      if (id_of(e) == id && e["type"] == type) return true;
    }
    return false;
  }
  EventStream stream;
  std::vector<nlohmann::json> all;
  std::vector<nlohmann::ordered_json> wire;  // the same, keys in the order they were sent
};

// Whole contents of a small /proc file, or nothing once the process is gone (read with the
// system call: the stream library throws on that error).
std::string read_proc_file(const fs::path& path) {
  std::string text;
  if (int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[4096];
    // A single read takes at most 4096 bytes, so a longer command line is searched only in its
    // first part. An error gives -1 and leaves the text empty.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  return text;
}

// ffmpeg children of a process; with `argument`, only those whose command line holds it.
std::vector<pid_t> ffmpeg_children(pid_t parent, std::string_view argument = {}) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    // A process can end between the listing and the read: its entry then reads as nothing.
    std::string stat = read_proc_file(entry.path() / "stat");
    // The command name may itself hold spaces or parentheses, so the fields are counted from the
    // last one. In "812 (ffmpeg) S 640" it is at index 11, and two further on the scan reads state
    // S and parent 640.
    auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(ffmpeg)") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // A zombie has already ended and only waits to be reaped, so it does not count as running.
    // Grandchildren are not found, as only the direct parent is compared. NUL bytes separate the
    // arguments in cmdline, so the searched text must lie within one argument.
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z' &&
        (argument.empty() || read_proc_file(entry.path() / "cmdline").find(argument) != std::string::npos)) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// The app is a local of the test body and so is destroyed before these members: the temporary home
// outlives every program that runs in it.
class BlackBoxTask : public ::testing::Test {
 protected:
  // A failed assertion in make_media is fatal for the set-up, and googletest then skips the test
  // body.
  void SetUp() override {
    pins = install_standin_models(home.path());
    make_media(home / "media");
  }
  BlackBoxApp::Options options(std::map<std::string, std::string> env = {}) {
    BlackBoxApp::Options o;
    o.home = home.path();
    o.extra_env = std::move(env);
    // Set after the caller's variables are taken over, so the pins of this home win over an entry
    // of the same name.
    o.extra_env["BREVO_MODEL_CATALOGUE_PINS"] = pins.string();
    return o;
  }
  void choose_standin_model(BlackBoxApp& app) {
    auto chosen = app.call("select_default_model", {{"modelId", "sensevoice-small"}});
    ASSERT_EQ(chosen.status, 200) << chosen.body;
  }
  // A stand-in ffmpeg that reads its input in real time when decoding, so a decode lasts as long
  // as the file.
  fs::path slow_ffmpeg() {
    fs::path script = home / "slow-ffmpeg";
    // Only a command line that mentions f32le is slowed down; the option goes before the program's
    // own arguments so that it applies to the input. Each exec replaces the shell, so the process
    // keeps its id and shows up as ffmpeg, which ffmpeg_children depends on.
    write_bytes(script,
                "#!/bin/sh\ncase \"$*\" in *f32le*) exec /usr/bin/ffmpeg -readrate 1 \"$@\";; esac\n"
                "exec /usr/bin/ffmpeg \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  testing_support::TempDir home;
  fs::path pins;
};

TEST_F(BlackBoxTask, ImportedMediaRunsThroughEveryStageIntoTheHistory) {
  BlackBoxApp app(options());
  ASSERT_TRUE(app.started()) << app.output();
  choose_standin_model(app);
  TaskEvents events(app);

  auto imported = app.call("import_media", {{"paths", {(home / "media").string()}}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  std::vector<std::string> ids = imported.json()["task_ids"];
  ASSERT_EQ(ids.size(), 3u);
  // A failure ends the wait too, so a broken task is reported by the checks below instead of after
  // the full 90 seconds.
  ASSERT_TRUE(events.until([&](const auto&) {
    return std::ranges::all_of(
        ids, [&](const auto& id) { return events.ended(id, "completed") || events.ended(id, "failed"); });
  })) << app.output();

  // On the wire: "type" first, then the one other key; a task's fields in their fixed order.
  const std::vector<std::string> task_keys = {"id",
                                              "file_path",
                                              "file_name",
                                              "file_kind",
                                              "file_size",
                                              "speaker_diarization_enabled",
                                              "source",
                                              "status",
                                              "progress",
                                              "stage",
                                              "message",
                                              "error",
                                              "created_at_ms",
                                              "started_at_ms",
                                              "failed_at_ms"};
  for (const auto& event : events.wire) {
    if (event["type"] == "completed" || event["type"] == "discarded") {
      EXPECT_EQ(keys_of(event), (std::vector<std::string>{"type", "task_id"})) << event.dump();
    } else {
      EXPECT_EQ(keys_of(event), (std::vector<std::string>{"type", "task"})) << event.dump();
      EXPECT_EQ(keys_of(event["task"]), task_keys) << event.dump();
    }
  }
  for (const auto& id : ids) {
    auto mine = events.of(id);
    ASSERT_EQ(mine.back()["type"], "completed") << mine.back().dump();
    EXPECT_EQ(mine.front()["type"], "submitted");
    EXPECT_EQ(mine[1]["type"], "started");
    int last = 0;
    // Skips the first event, checked above, and the last, which has no "task" to read. Progress
    // may repeat but not fall, and it stays below 100: a run of 0, 40, 40, 99 passes, while one
    // that stops at 98 fails the check after the loop.
    for (std::size_t i = 1; i + 1 < mine.size(); ++i) {
      int progress = mine[i]["task"]["progress"];
      EXPECT_GE(progress, last);
      EXPECT_LT(progress, 100);
      last = progress;
    }
    EXPECT_EQ(last, 99);
    auto result = app.call("get_transcription_result", {{"taskId", id}});
    ASSERT_EQ(result.status, 200) << result.body;
    ASSERT_FALSE(result.json()["segments"].empty()) << result.body;
  }
  // Relies on ids following the order of the file names, which is why the media names begin with
  // a, b and c.
  EXPECT_EQ(app.call("get_transcription_result", {{"taskId", ids[0]}}).json()["file_name"], "a-speech.flac");
  EXPECT_EQ(app.call("get_transcription_result", {{"taskId", ids[2]}}).json()["file_kind"], "video");
  EXPECT_EQ(app.call("list_history").json().size(), 3u);
  EXPECT_EQ(app.call("list_active_tasks").json(), nlohmann::json::array());
}

TEST_F(BlackBoxTask, EachFailureCarriesItsCodeAndRetryRunsTheTaskAgain) {
  fs::path media = home / "media";
  ASSERT_TRUE(run("ffmpeg -y -f lavfi -i testsrc=size=64x64:rate=10:duration=2 -c:v mpeg4 " +
                  (media / "silent-video.mp4").string()));
  write_bytes(media / "text.mp3", "just some text, not audio\n");
  for (int i = 0; i < 513; ++i) write_bytes(home / "many" / (std::to_string(i) + ".wav"), "");

  BlackBoxApp app(options());
  ASSERT_TRUE(app.started()) << app.output();
  choose_standin_model(app);
  TaskEvents events(app);

  // These two refusals come from the import call itself. Had either left a task behind, the count
  // of three active tasks further down would be wrong.
  EXPECT_EQ(app.call("import_media", {{"paths", {(home / "many").string()}}}).json()["code"], "408006");
  EXPECT_EQ(app.call("import_media", {{"paths", {(media / "notes.txt").string()}}}).json()["code"], "408008");

  // Three different causes: a file that does not exist yet, plain text under an audio name, and a
  // video without an audio track. The path is the key because tasks are matched to their codes by
  // path, not by position.
  const std::map<std::string, std::string> expected = {
      {(media / "later.wav").string(), "409001"},
      {(media / "text.mp3").string(), "409005"},
      {(media / "silent-video.mp4").string(), "409003"},
  };
  std::vector<std::string> paths;
  for (const auto& [path, code] : expected) paths.push_back(path);
  auto imported = app.call("import_media", {{"paths", paths}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  std::vector<std::string> ids = imported.json()["task_ids"];
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_TRUE(events.until([&](const auto&) {
    return std::ranges::all_of(ids, [&](const auto& id) { return events.ended(id, "failed"); });
  }));
  auto tasks = app.call("list_active_tasks").json();
  ASSERT_EQ(tasks.size(), 3u);
  for (const auto& task : tasks) {
    EXPECT_EQ(task["status"], "failed");
    EXPECT_EQ(task["error"]["code"], expected.at(task["file_path"])) << task.dump();
  }

  // The missing file appears; a retry runs the task to the end.
  fs::copy_file(media / "b-speech.mp3", media / "later.wav");
  std::string later;
  for (const auto& task : tasks) {
    if (task["file_path"] == (media / "later.wav").string()) later = task["id"];
  }
  ASSERT_EQ(app.call("retry_task", {{"taskId", later}}).status, 200);
  // Sent straight after the accepted retry, when the task is no longer in its failed state, so it
  // has to be refused.
  EXPECT_EQ(app.call("retry_task", {{"taskId", later}}).json()["code"], "408004");
  // Waits for "completed" alone, since the "failed" event of the first run is still in the list
  // and would end the wait at once.
  ASSERT_TRUE(events.until([&](const auto&) { return events.ended(later, "completed"); })) << app.output();
  EXPECT_EQ(app.call("get_transcription_result", {{"taskId", later}}).status, 200);
}

TEST_F(BlackBoxTask, AMissingFfmpegFailsTheTaskWithItsCode) {
  // The media file itself is good, so the failure can be put down to the ffmpeg path, which names
  // nothing.
  BlackBoxApp app(options({{"VELMORANTE_FFMPEG", (home / "no-such-ffmpeg").string()}}));
  ASSERT_TRUE(app.started()) << app.output();
  TaskEvents events(app);
  auto imported = app.call("import_media", {{"paths", {(home / "media" / "b-speech.mp3").string()}}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  std::string id = imported.json()["task_ids"][0];
  ASSERT_TRUE(events.until([&](const auto&) { return events.ended(id, "failed"); }));
  EXPECT_EQ(events.of(id).back()["task"]["error"]["code"], "409002");
}

TEST_F(BlackBoxTask, DiscardDuringALongDecodeLeavesNoFfmpegAndAKilledProgramRestartsIntact) {
  // Read in real time, 120 seconds of tone keep the decoder busy long enough to discard or kill in
  // the middle of it.
  ASSERT_TRUE(run("ffmpeg -y -f lavfi -i sine=frequency=440:duration=120 " + (home / "long.mp3").string()));
  auto env = std::map<std::string, std::string>{{"VELMORANTE_FFMPEG", slow_ffmpeg().string()}};
  {
    BlackBoxApp app(options(env));
    ASSERT_TRUE(app.started()) << app.output();
    choose_standin_model(app);
    TaskEvents events(app);
    // Decoding has begun once the task reports it and its decoding ffmpeg runs (the one that
    // writes samples: the probe and the scan before it end at once, and between them and the
    // decoder there is a moment without any ffmpeg).
    auto decoders = [&] { return ffmpeg_children(app.pid(), "f32le"); };
    // Needs both signs: the event shows that the task reached the stage, the process table that a
    // decoder is really running. Either may come first, so the table is polled after the event.
    auto wait_decoding = [&](const std::string& id) {
      bool reported = events.until([&](const auto&) {
        for (const auto& e : events.of(id)) {
          if (e["type"] == "progress" && e["task"]["stage"] == "decoding") return true;
        }
        return false;
      });
      auto deadline = std::chrono::steady_clock::now() + 20s;
      while (decoders().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);  // polling the process table up to the deadline
      }
      return reported && !decoders().empty();
    };
    std::string first = app.call("import_media", {{"paths", {(home / "long.mp3").string()}}}).json()["task_ids"][0];
    ASSERT_TRUE(wait_decoding(first)) << app.output();
    ASSERT_EQ(app.call("discard_task", {{"taskId", first}}).status, 200);
    auto deadline = std::chrono::steady_clock::now() + 30s;  // generous: a loaded machine is slow
    // Looks for ffmpeg children of every kind, not just decoders, so a leftover probe would be
    // noticed as well.
    while (!ffmpeg_children(app.pid()).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);  // polling the process table up to the deadline
    }
    EXPECT_TRUE(ffmpeg_children(app.pid()).empty());

    // A short file completes; then a long one is cut short by SIGKILL in the middle of its decode.
    std::string done =
        app.call("import_media", {{"paths", {(home / "media" / "b-speech.mp3").string()}}}).json()["task_ids"][0];
    ASSERT_TRUE(events.until([&](const auto&) { return events.ended(done, "completed"); })) << app.output();
    std::string killed = app.call("import_media", {{"paths", {(home / "long.mp3").string()}}}).json()["task_ids"][0];
    ASSERT_TRUE(wait_decoding(killed));
    // Ends the program with no chance to tidy up. The short task completed before this, so its
    // record must already be stored, while the long one has no result yet.
    app.kill_hard();
  }
  // Starts only after the block above has destroyed the first app, so two programs never share the
  // home.
  BlackBoxApp restarted(options());
  ASSERT_TRUE(restarted.started()) << restarted.output();
  EXPECT_EQ(restarted.call("list_active_tasks").json(), nlohmann::json::array());
  auto history = restarted.call("list_history").json();
  // Just the finished file is left: neither the discarded nor the killed task may appear in the
  // history.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["file_name"], "b-speech.mp3");
}

}  // namespace
}  // namespace brevo::blackbox
