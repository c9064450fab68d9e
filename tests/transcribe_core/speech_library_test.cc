#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "tests/support/thread_sleeping.h"
#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/engines/transcribe_cpp/transcribe_cpp_recognizer.h"
#include "transcribe_core/speech_library/speech_library.h"
#include "transcribe_core/transcribe_core_rows.h"

namespace brevo::transcribe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets the stand-in library's behaviour for one test and clears it afterwards.
class StubEnv {
 public:
  // Variables are removed, not restored to an earlier value. A name that was set twice is unset
  // twice, which does no harm because unsetenv accepts an absent name.
  ~StubEnv() {
    for (const auto& name : names_) unsetenv(name.c_str());
  }
  void set(const std::string& name, const std::string& value) {
    // The final 1 lets a later call replace an earlier value, which tests use to switch a
    // behaviour on and back off.
    setenv(("TRANSCRIBE_STUB_" + name).c_str(), value.c_str(), 1);
    names_.push_back("TRANSCRIBE_STUB_" + name);
  }

 private:
  std::vector<std::string> names_;
};

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Record lines start with the name of the call, so the prefix "load" counts load attempts whatever
// path or device follows.
std::size_t count_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// Waits for a file the stand-in creates when a run starts, with a deadline.
bool wait_for_file(const fs::path& file) {
  return testing_support::wait_until([&] { return fs::exists(file); });
}

// Member order matters here: record_ is built from dir_, so dir_ must come first. Destruction runs
// in reverse, so the variables are cleared before the folder holding the record file is removed.
class SpeechLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("RECORD_FILE", record_.string()); }

  // A test picks the probe's result through the executable: the real probe child by default, or
  // /bin/false for a probe that fails.
  std::shared_ptr<SpeechLibrary> library(fs::path probe = BREVO_PROBE_CHILD,
                                         std::chrono::milliseconds shutdown_limit = 5000ms) {
    SpeechLibrary::Settings settings;
    settings.library_dir = BREVO_STUB_LIBRARY_DIR;
    settings.probe_executable = std::move(probe);
    settings.probe_limits = {50ms, 15000ms};
    // The notice stays below the limit however short a test makes it: 5000 ms gives 2500 ms and
    // 300 ms gives 150 ms. The fixed 3000 ms takes over for limits above 6000 ms.
    settings.shutdown_notice = std::min<std::chrono::milliseconds>(3000ms, shutdown_limit / 2);
    settings.shutdown_limit = shutdown_limit;
    return SpeechLibrary::create(std::move(settings));
  }
  // Goes through the engine factory as a caller would and blocks until the load is done. No test
  // creates qwen3.gguf; the path just has to come back in the record. A cpu_only load is recorded
  // as placement=1, the default as placement=0.
  std::expected<SharedAsrEngine, SpeechError> load(const std::shared_ptr<SpeechLibrary>& lib, bool cpu_only = false) {
    DefaultAsrEngineFactory factory({}, RecognizerTuning{.speech_library = lib});
    return factory.create(AsrEngineKind::TranscribeCpp, SingleFile{dir_.path() / "qwen3.gguf"}, cpu_only).get();
  }
  std::vector<std::string> record() const { return read_lines(record_); }

  testing::TempDir dir_;
  fs::path record_ = dir_.path() / "record.txt";
  StubEnv env_;
};

using testing::mono16k;

// Folds text and error into one string so that a test can check either with a single comparison.
// It blocks until the run has finished, which is why the shutdown tests call it from a second
// thread.
std::string text_of(const AsrEngine& engine, const AudioBuffer& audio, std::string_view language = "auto") {
  auto r = engine.recognize(audio, language).get();
  return r ? *r : "error: " + r.error().message;
}

fs::path script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  // A freshly written file has no execute permission, so without this the probe could not start
  // the script and the tests would see a spawn error.
  chmod(path.c_str(), 0755);
  return path;
}

TEST(GpuProbe, StandInChildrenThatExitHangAndCrash) {
  testing::TempDir dir;
  const GpuProbeLimits quick{50ms, 500ms};
  auto passed = run_gpu_probe(script(dir, "ok.sh", "exit 0"), quick);
  EXPECT_TRUE(passed.passed) << passed.reason;
  auto failed = run_gpu_probe(script(dir, "fail.sh", "exit 1"), quick);
  EXPECT_FALSE(failed.passed);
  EXPECT_EQ(failed.reason, "exit:exit code: 1");
  // In the shell, $$ is its own process id, so the signal ends the very child the probe waits for.
  // Comparing just the start leaves room for text after the signal name.
  auto crashed = run_gpu_probe(script(dir, "crash.sh", "kill -SEGV $$"), quick);
  EXPECT_TRUE(crashed.reason.starts_with("exit:signal: 11 (SIGSEGV)")) << crashed.reason;
  // exec replaces the shell with sleep, so the hanging process is the probe's direct child and not
  // a grandchild that could outlive it.
  auto hung = run_gpu_probe(script(dir, "hang.sh", "exec sleep 60"), quick);
  EXPECT_EQ(hung.reason, "timeout");
  // The second limit is the time-out: a hung child is given the full 500 ms before the probe
  // reports it.
  EXPECT_GE(hung.duration_ms, 500u);
  auto missing = run_gpu_probe(dir.path() / "absent", quick);
  EXPECT_EQ(missing.reason, "spawn:No such file or directory (os error 2)");
  // The switch reaches the child as its only argument.
  auto argument = run_gpu_probe(script(dir, "args.sh", R"([ "$#" = 1 ] && [ "$1" = --probe-gpu-backends ])"), quick);
  EXPECT_TRUE(argument.passed) << argument.reason;
}

TEST(GpuProbe, TheProbeChildReportsTheLibrarysInitialisation) {
  StubEnv env;
  const GpuProbeLimits quick{50ms, 2000ms};
  EXPECT_TRUE(run_gpu_probe(BREVO_PROBE_CHILD, quick).passed);
  env.set("INIT_STATUS", "1");
  EXPECT_EQ(run_gpu_probe(BREVO_PROBE_CHILD, quick).reason, "exit:exit code: 1");
  env.set("INIT_CRASH", "1");
  EXPECT_TRUE(run_gpu_probe(BREVO_PROBE_CHILD, quick).reason.starts_with("exit:signal: 6 (SIGABRT)"));
  // The crash is switched off before the hang is switched on, because INIT_CRASH would otherwise
  // still be in force and the child could abort instead of hanging.
  env.set("INIT_CRASH", "0");
  env.set("INIT_HANG", "1");
  EXPECT_EQ(run_gpu_probe(BREVO_PROBE_CHILD, quick).reason, "timeout");
}

TEST(DeviceChoice, VulkanOfTypeOneWithTheMostMemoryTheLaterOnATie) {
  const std::vector<TranscribeDevice> devices{
      {nullptr, "A", "", "vulkan", 8, 0, 1},  {nullptr, "B", "", "Vulkan", 99, 0, 1},
      {nullptr, "C", "", "vulkan", 0, 0, 1},  {nullptr, "D", "", "vulkan", 8, 0, 1},
      {nullptr, "E", "", "vulkan", 50, 0, 2}, {nullptr, "F", "", "cpu", 90, 0, 1}};
  // A and D tie at 8 and the later one wins. B has more memory but its kind is spelled with a
  // capital, E is of type 2, and F is not a Vulkan device.
  EXPECT_EQ(choose_gpu_device(devices)->name, "D");
  // C is lower-case Vulkan of type 1, yet it is refused even without a rival because its memory is
  // 0. With nothing eligible the result is empty, not a fallback device.
  EXPECT_FALSE(choose_gpu_device({devices[1], devices[2], devices[4]}).has_value());
}

TEST(RuntimeState, JsonKeysInOrderAndTheProcessLibraryUntouched) {
  TranscribeRuntimeState state{true, {{"GPU A", "first", "vulkan"}}, "vulkan", std::nullopt};
  // Comparing the dumped text also fixes the key order, and shows that an absent optional is
  // written as null instead of being left out.
  EXPECT_EQ(to_json(state).dump(),
            R"({"initialized":true,"devices":[{"name":"GPU A","description":"first","kind":"vulkan"}],)"
            R"("loaded_backend":"vulkan","loaded_device":null})");
  // Asking never starts the probe.
  EXPECT_EQ(to_json(SpeechLibrary::process()->runtime_state()).dump(),
            R"({"initialized":false,"devices":[],"loaded_backend":null,"loaded_device":null})");
}

TEST_F(SpeechLibraryTest, BackendsStartOnceAfterTheProbe) {
  auto lib = library();
  // Reading the state never starts anything.
  EXPECT_EQ(lib->runtime_state(), TranscribeRuntimeState{});
  EXPECT_TRUE(record().empty());
  // Both start out holding the value 0, so a result that was never assigned could not pass for the
  // expected -1.
  std::expected<int, SpeechError> a, b;
  // Two threads ask at the same moment. Both must get the same answer, while the single init line
  // in the record proves that one start-up served them.
  std::thread other([&] { a = lib->ensure_backends_initialized(); });
  b = lib->ensure_backends_initialized();
  other.join();
  // The value returned is the option the backends were started with: -1 after a passed probe, 1
  // after a failed one.
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  EXPECT_FALSE(lib->gpu_fallback());
  EXPECT_EQ(record(), (std::vector<std::string>{"init option=-1 reserved=null"}));
  EXPECT_TRUE(lib->runtime_state().initialized);

  // /bin/false exits with code 1, so the probe fails. That is not an error for the caller: the
  // backends still start, with the other option and the fallback flag set.
  auto fallback = library("/bin/false");
  EXPECT_EQ(fallback->ensure_backends_initialized(), 1);
  EXPECT_TRUE(fallback->gpu_fallback());
}

TEST_F(SpeechLibraryTest, AFailedInitialisationRefusesEveryLoad) {
  env_.set("INIT_EX_STATUS", "4");  // the probe passes, the start-up in this process fails
  auto lib = library();
  EXPECT_EQ(lib->ensure_backends_initialized().error().message, "语音识别后端初始化失败");
  EXPECT_FALSE(lib->gpu_fallback());
  // The second round shows that the failure persists: a later load gets the same error and does
  // not succeed on a retry.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(load(lib).error().message, "语音识别后端初始化失败");
  EXPECT_EQ(count_prefix(record(), "load"), 0u);
  EXPECT_FALSE(lib->runtime_state().initialized);
  // An empty folder as library_dir combined with a probe that passes puts the failure on the
  // missing library itself, and it ends in the same message.
  SpeechLibrary::Settings missing;
  missing.library_dir = dir_.path();
  missing.probe_executable = "/bin/true";
  EXPECT_EQ(SpeechLibrary::create(missing)->ensure_backends_initialized().error().message, "语音识别后端初始化失败");
}

TEST_F(SpeechLibraryTest, RecognisesWithinTheLimitsAndMarksFailedRunsForReload) {
  // Each entry holds kind, name, description, memory and type. The two GPUs have equal memory, so
  // the later one, GPU B, must be chosen.
  env_.set("DEVICES", "cpu|CPU|processor|0|0;vulkan|GPU A|first|8000000000|1;vulkan|GPU B|second|8000000000|1");
  auto lib = library();
  auto engine = load(lib);
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  const AsrEngine& e = **engine;
  EXPECT_EQ(e.engine_type(), AsrEngineType(AsrEngineKind::TranscribeCpp));
  // 480000 samples are 30 seconds at 16 kHz. The limit is inclusive: 480001 samples are refused
  // below and exactly 480000 are accepted.
  EXPECT_EQ(e.max_input_samples(), std::optional<std::size_t>(480000));
  EXPECT_FALSE(e.needs_reload());
  EXPECT_EQ(e.as_timed(), nullptr);
  EXPECT_EQ(record().back(), "load path=" + (dir_.path() / "qwen3.gguf").string() + " placement=0 device=GPU B flag=0");

  // Refused before the library: no run, no reload.
  EXPECT_EQ(text_of(e, mono16k(std::vector<float>(480001, 0.1f))), "error: 语音片段超过模型输入限制");
  EXPECT_EQ(text_of(e, mono16k({0.1f, NAN})), "error: 语音识别输入无效");
  EXPECT_EQ(text_of(e, mono16k({})), "error: 语音识别输入无效");
  EXPECT_EQ(text_of(e, *audio_buffer_from_interleaved({}, 44100, 2)),
            "error: transcribe.cpp expected audio spec AudioSpec { sample_rate: 16000, channels: 1 }, got AudioSpec { "
            "sample_rate: 44100, channels: 2 }");
  // None of the four refused inputs left a run line, so the checks for length, finite values,
  // emptiness and audio format all come before the library call.
  EXPECT_EQ(count_prefix(record(), "run"), 0u);
  EXPECT_FALSE(e.needs_reload());

  env_.set("TEXT", " 你好 ");
  EXPECT_EQ(text_of(e, mono16k(std::vector<float>(480000, 0.1f)), "zh"), " 你好 ");  // not trimmed
  // A named language is passed on as it is, while "auto" reaches the library as no language at
  // all, as the next run shows.
  EXPECT_EQ(record().back(), "run n=480000 language=zh texts=0 int=-1 flags=000001 options=none");
  EXPECT_EQ(text_of(e, mono16k({0.1f}), "auto"), " 你好 ");
  EXPECT_EQ(record().back(), "run n=1 language=none texts=0 int=-1 flags=000001 options=none");
  // Status 19 still counts as a usable result: the text is returned and no reload is asked for.
  // Status 5 discards the text, although TEXT is still set, and marks the engine.
  env_.set("RUN_STATUS", "19");
  env_.set("TEXT", "abc");
  EXPECT_EQ(text_of(e, mono16k({0.1f})), "abc");
  EXPECT_FALSE(e.needs_reload());
  env_.set("RUN_STATUS", "5");
  EXPECT_EQ(text_of(e, mono16k({0.1f})), "error: 语音片段识别失败");
  EXPECT_TRUE(e.needs_reload());
  env_.set("RUN_STATUS", "0");
  EXPECT_EQ(text_of(e, mono16k({0.1f})), "abc");
  EXPECT_TRUE(e.needs_reload());  // never goes back

  const auto state = lib->runtime_state();
  EXPECT_TRUE(state.initialized);
  EXPECT_EQ(state.devices.size(), 3u);
  // The state lists the devices in the library's order, including those not chosen, and carries
  // neither memory nor type.
  EXPECT_EQ(state.devices[1], (TranscribeRuntimeState::Device{"GPU A", "first", "vulkan"}));
  EXPECT_EQ(state.loaded_backend, "vulkan");
  EXPECT_EQ(state.loaded_device, "GPU B");
}

TEST_F(SpeechLibraryTest, LoadFailuresLeaveNothingLoaded) {
  auto lib = library();
  // A limit of 0 ms means no limit, so the engine reports an empty optional and not zero samples.
  // This engine also stays loaded, so the failures below have a state they could damage.
  env_.set("MAX_AUDIO_MS", "0");
  auto unlimited = load(lib, /*cpu_only=*/true);
  ASSERT_TRUE(unlimited.has_value());
  EXPECT_FALSE((*unlimited)->max_input_samples().has_value());
  EXPECT_EQ(record().back(), "load path=" + (dir_.path() / "qwen3.gguf").string() + " placement=1 device=none flag=0");
  const auto before = lib->runtime_state();
  EXPECT_EQ(before.loaded_backend, "cpu");
  EXPECT_EQ(before.loaded_device, std::nullopt);

  env_.set("ARCH", "whisper");
  EXPECT_EQ(load(lib).error().message, "语音识别模型格式不匹配");
  // The architecture is put back first; otherwise the loads in the loop would stop at the format
  // check. For the same reason each status returns to 0 before the next one is set.
  env_.set("ARCH", "qwen3_asr");
  for (const char* failing : {"LOAD_STATUS", "SESSION_STATUS", "LIMITS_STATUS"}) {
    env_.set(failing, "3");
    EXPECT_EQ(load(lib).error().message, "语音识别模型加载失败") << failing;
    env_.set(failing, "0");
  }
  EXPECT_EQ(lib->loaded_model_count(), 1u);
  EXPECT_EQ(lib->runtime_state(), before);
  // Four loads failed but three models were freed: with LOAD_STATUS set the library handed out no
  // model, so there was nothing to release.
  EXPECT_EQ(count_prefix(record(), "free model"), 3u);  // arch, session and limits failures freed theirs
}

TEST_F(SpeechLibraryTest, TheStateNamesTheLastLoadUntilItIsReleased) {
  auto lib = library();
  auto first = load(lib, true);
  auto second = load(lib, true);
  ASSERT_TRUE(first && second);
  // Dropping the last reference releases the model, so the count goes from two to one. The newer
  // load is still alive, so the state keeps naming its backend.
  first->reset();
  EXPECT_EQ(lib->runtime_state().loaded_backend, "cpu");
  EXPECT_EQ(lib->loaded_model_count(), 1u);
  second->reset();
  EXPECT_EQ(lib->runtime_state().loaded_backend, std::nullopt);
  EXPECT_EQ(lib->loaded_model_count(), 0u);
}

TEST_F(SpeechLibraryTest, OneGpuFallbackNoticePerProcess) {
  auto lib = library("/bin/false");
  int notices = 0;
  lib->install_gpu_fallback_notifier([&] { ++notices; });
  lib->install_gpu_fallback_notifier([&] { notices += 100; });  // the first installation stays
  // A load that asked for the CPU loses nothing by the fallback, so it raises no notice and does
  // not use up the single one either.
  ASSERT_TRUE(load(lib, /*cpu_only=*/true).has_value());
  EXPECT_EQ(notices, 0);
  ASSERT_TRUE(load(lib).has_value());
  ASSERT_TRUE(load(lib).has_value());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(record().front(), "init option=1 reserved=null");
}

TEST_F(SpeechLibraryTest, ShutdownStopsARunAndClosesTheRegistry) {
  auto lib = library();
  auto engine = load(lib);
  ASSERT_TRUE(engine.has_value());
  env_.set("RUN_HANG", "1");
  env_.set("STARTED_FILE", (dir_.path() / "started").string());
  std::string outcome;
  std::thread run([&] { outcome = text_of(**engine, mono16k({0.1f})); });
  ASSERT_TRUE(wait_for_file(dir_.path() / "started"));
  lib->shutdown();
  // The other thread writes outcome, so it may be read only after the join.
  run.join();
  EXPECT_EQ(outcome, "error: 语音识别引擎已关闭");
  EXPECT_TRUE((*engine)->needs_reload());
  // The model is gone although the test still holds the engine, so shutdown releases models
  // without waiting for their owners.
  EXPECT_EQ(lib->loaded_model_count(), 0u);
  EXPECT_EQ(lib->runtime_state().loaded_backend, std::nullopt);
  const auto loads = count_prefix(record(), "load");
  EXPECT_EQ(load(lib).error().message, "语音识别引擎已关闭");
  // An unchanged count shows that the load was refused before it reached the library.
  EXPECT_EQ(count_prefix(record(), "load"), loads);
}

TEST_F(SpeechLibraryTest, ShutdownDoesNotWaitForeverOnAStuckLibrary) {
  auto lib = library(BREVO_PROBE_CHILD, 300ms);
  auto engine = load(lib);
  ASSERT_TRUE(engine.has_value());
  env_.set("RUN_HANG", "1");
  // The run now ignores the request to stop and ends when the release file appears, so shutdown
  // can return only by reaching its 300 ms limit.
  env_.set("IGNORE_ABORT", "1");
  env_.set("RELEASE_FILE", (dir_.path() / "release").string());
  env_.set("STARTED_FILE", (dir_.path() / "started").string());
  std::string outcome;
  std::thread run([&] { outcome = text_of(**engine, mono16k({0.1f})); });
  ASSERT_TRUE(wait_for_file(dir_.path() / "started"));
  lib->shutdown();  // returns although the run holds the library
  // This has to come before the join: the run waits for the file, and the join would wait for the
  // run.
  testing::TempDir::touch(dir_.path() / "release");
  run.join();
  // The run ends after shutdown has returned, and its late result is still reported as a closed
  // engine.
  EXPECT_EQ(outcome, "error: 语音识别引擎已关闭");
}

}  // namespace
}  // namespace brevo::transcribe
