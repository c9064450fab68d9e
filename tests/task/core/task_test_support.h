/*
 * Builds a running task service for tests out of the real service and database code, with the
 * models read from a stub folder and the audio supplied by a decoder the test passes in.
 * TaskHarness wires the parts together and submits work. What the worker then does comes back as
 * events, which EventApp stores under a mutex so that a test thread can sleep until the one it
 * needs has arrived. The ONNX runtime has to be initialised through ensure_onnx_runtime before a
 * test loads a model.
 */
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/analytics/analytics_event.h"
#include "base/core/process_values.h"
#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "model/transcriber.h"
#include "model/transcriber_slot.h"
#include "task/task_module.h"
#include "tests/db/temp_dir.h"
#include "tests/support/fake_app_handle.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/onnx/onnx_runtime.h"

namespace brevo::task::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path stub_dir() { return BREVO_TASK_STUB_DIR; }

// Cheap to call before every test: once the runtime is ready it returns at once, and after a
// failed attempt the next call tries again.
inline bool ensure_onnx_runtime() {
  if (onnx::onnx_runtime_ready()) return true;
  return onnx::init_onnx_runtime(BREVO_ORT_LIB_DIR).has_value();
}

// The process's owned recordings folder, set once for the whole test program.
inline const fs::path& recordings_dir() {
  // Static like the path below and declared first, because the lambda builds its folder inside it.
  // The lambda runs on the first call only, so later harnesses get the same folder and
  // set_owned_recordings_dir is not called again from here.
  static testing_support::TempDir dir;
  static const fs::path recordings = [] {
    fs::path path = dir / "data" / "recordings";
    fs::create_directories(path);
    set_owned_recordings_dir(path);
    return path;
  }();
  return recordings;
}

// Keeps every usage event reported.
class RecordingIntake final : public analytics::AnalyticsIntake {
 public:
  // The lock lets a test read through of() while another thread is still reporting.
  void track(analytics::AnalyticsEvent event) noexcept override {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  void apply_enabled(bool) noexcept override {}
  template <class T>
  std::vector<T> of() {
    // Copies the events of one type, in the order they were reported. T has to be one of the
    // event's alternatives, or std::get_if does not compile.
    std::lock_guard lock(mutex);
    std::vector<T> out;
    for (const auto& e : events) {
      if (auto* found = std::get_if<T>(&e)) out.push_back(*found);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<analytics::AnalyticsEvent> events;
};

// An application that records every task event and lets a test wait for one; emits of the
// chosen event types fail.
class EventApp : public testing_support::FakeAppHandle {
 public:
  using FakeAppHandle::FakeAppHandle;

  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      // A refused event returns before it is stored, so wait_for and events_of never see it. With
      // "submitted" in failing_types the caller gets "window closed", and a wait for "submitted"
      // runs to its deadline.
      std::lock_guard lock(event_mutex_);
      if (payload.contains("type") && failing_types.contains(payload["type"].get<std::string>())) {
        return std::unexpected(std::string("window closed"));
      }
      task_events.push_back(payload);
    }
    // The lock is already released here, so a woken waiter can take it at once and the base class
    // is called without it.
    arrived_.notify_all();
    return FakeAppHandle::emit(event, payload);
  }

  // Waits until an event satisfies `match`; the event, or nullopt at the deadline.
  std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& match,
                                         std::chrono::milliseconds limit = 60s) {
    // The predicate is tested before the first sleep, so an event that came earlier counts too.
    // The scan starts from the oldest event on each wake and returns the first match. `match` runs
    // with the mutex held and must not call back into this object's waiting or listing methods,
    // which would deadlock.
    std::unique_lock lock(event_mutex_);
    std::optional<nlohmann::json> found;
    arrived_.wait_for(lock, limit, [&] {
      for (const auto& event : task_events) {
        if (match(event)) {
          found = event;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Finds the oldest such event of the task: after a retry that fails again, waiting for "failed"
  // still returns the first failure.
  std::optional<nlohmann::json> wait_for_type(const std::string& id, const std::string& type,
                                              std::chrono::milliseconds limit = 60s) {
    return wait_for([&](const nlohmann::json& e) { return e["type"] == type && event_task_id(e) == id; }, limit);
  }
  // The events of one task, in order.
  std::vector<nlohmann::json> events_of(const std::string& id) {
    std::lock_guard lock(event_mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& event : task_events) {
      if (event_task_id(event) == id) out.push_back(event);
    }
    return out;
  }
  // Events name their task in one of two shapes, a bare "task_id" or a whole "task" object. One of
  // them has to be present, since operator[] on a const json does not create a missing key.
  static std::string event_task_id(const nlohmann::json& event) {
    if (event.contains("task_id")) return event["task_id"];
    return event["task"]["id"];
  }

  // Fill this before submitting work: emit reads it under the private mutex, which a test cannot
  // take.
  std::set<std::string> failing_types;

 private:
  std::mutex event_mutex_;
  std::condition_variable arrived_;
  std::vector<nlohmann::json> task_events;
};

// Loads the stand-in VAD, SenseVoice and CAM++ models, as the model service would the real ones.
class StubResolver final : public model::ModelResolver {
 public:
  std::expected<model::VadFiles, std::string> vad_resources() override {
    fs::path dir = stub_dir() / "vad";
    return model::VadFiles{dir / "config.yaml", dir / "am.mvn", dir / "model.onnx"};
  }
  // Ignores the requested engine type and answers with the SenseVoice files for any of them.
  std::expected<transcribe::ModelResources, std::string> asr_resources(transcribe::AsrEngineType) override {
    fs::path dir = stub_dir() / "asr" / "sense_voice";
    return transcribe::OnnxModel{dir / "config.yaml", dir / "tokens.json", dir / "am.mvn", dir / "model_quant.onnx",
                                 std::nullopt};
  }
  std::expected<std::optional<model::PunctuationFiles>, std::string> punctuation_resources() override {
    // A success that holds an empty optional: there is no punctuation model, which is different
    // from failing to look one up.
    return std::optional<model::PunctuationFiles>();
  }
  std::expected<std::optional<fs::path>, std::string> speaker_resources() override {
    return std::optional<fs::path>(stub_dir() / "campplus" / "campplus_cn.onnx");
  }
};

class StubLoader final : public model::TranscriberLoader {
 public:
  std::expected<model::Transcriber, model::ModelError> build_transcriber() override {
    // Counted before the failure check, so refused loads are included. fail_with is not consumed,
    // and loads go on failing until the test resets it.
    ++loads;
    if (fail_with) return std::unexpected(*fail_with);
    model::TranscriberBuilder builder;
    builder.engine_type = transcribe::AsrEngineKind::SenseVoice;
    builder.model_resolver = std::make_shared<StubResolver>();
    builder.vad_engine_factory = std::make_shared<transcribe::DefaultVadEngineFactory>();
    builder.asr_engine_factory = std::make_shared<transcribe::DefaultAsrEngineFactory>(
        onnx::BlockingExecutor{}, transcribe::RecognizerTuning{0.0f, {}});
    builder.punctuation_engine_factory = std::make_shared<transcribe::DefaultPunctuationEngineFactory>();
    auto built = builder.build();
    if (!built) return std::unexpected(model::model_operation_failed(built.error()));
    return std::move(*built);
  }
  // Stands apart from build_transcriber: it neither adds to `loads` nor obeys `fail_with`.
  std::expected<transcribe::SharedSpeakerDiarizationEngine, model::ModelError> load_speaker_engine() override {
    transcribe::DefaultSpeakerDiarizationEngineFactory factory;
    auto speaker = factory.create(stub_dir() / "campplus" / "campplus_cn.onnx").get();
    if (!speaker) return std::unexpected(model::model_operation_failed(speaker.error().display()));
    return std::move(*speaker);
  }
  std::atomic<int> loads{0};
  // Not synchronised, unlike the counter above: change it only while no load can be running.
  std::optional<model::ModelError> fail_with;
};

// Tone stands for speech to the stand-in models, digital silence for its absence.
inline transcribe::AudioBuffer tone_and_silence(const std::vector<std::pair<bool, double>>& spans) {
  transcribe::AudioBuffer audio{{}, 16000, 1};
  // Counts samples across the whole buffer and is not reset for each span. For {false, 0.5},
  // {true, 2.0} the first 8,000 samples are zero and the tone starts at index 8,000, which is 220
  // full cycles of 440 Hz, so it begins at zero as well.
  std::size_t at = 0;
  for (auto [tone, seconds] : spans) {
    auto n = static_cast<std::size_t>(seconds * 16000);
    for (std::size_t i = 0; i < n; ++i, ++at) {
      audio.samples.push_back(tone ? static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * at / 16000.0)) : 0.0f);
    }
  }
  return audio;
}

// A decoder stand-in: publishes a few percentages, then answers the audio it was given.
inline MediaDecoder fixed_decoder(transcribe::AudioBuffer audio) {
  // The audio is captured by value and copied out on each run, so one decoder can serve several
  // tasks. It stops as cancelled as soon as the sink answers false.
  return [audio](const fs::path&,
                 const DecodeProgressSink& progress) -> std::expected<transcribe::AudioBuffer, MediaDecodeError> {
    for (std::uint8_t p : {0, 40, 80}) {
      if (!progress(p)) return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::Cancelled, {}});
    }
    return audio;
  };
}

// A running task service over a real transcript database, the stand-in models and a decoder.
struct TaskHarness {
  // `app` is initialised from paths(), which reads `dir`, so `dir` has to stay declared before
  // `app`.
  explicit TaskHarness(MediaDecoder decoder, bool start_worker = true) : app(paths()) {
    recordings_dir();
    fs::create_directories(dir / "data");
    auto pool = db::init_database(dir / "data");
    if (!pool) throw std::runtime_error("database");
    history = history::sqlite_history_repository_new(*pool);
    loader = std::make_shared<StubLoader>();
    slot = std::make_shared<model::TranscriberSlot>(loader);
    TaskService::Parts parts{app.handle(), history, slot, std::move(decoder)};
    if (start_worker) {
      state = init_task_module(std::move(parts));
    } else {
      // Without a worker the state holds a null pointer, and submitted tasks wait until the test
      // runs a worker of its own.
      state = std::make_shared<TaskModuleState>(TaskModuleState{TaskService(std::move(parts)), nullptr});
    }
    app->states().manage(state);
  }
  ~TaskHarness() {
    // Members are destroyed after this body, so the worker is stopped while the app, the history
    // and the temporary folder still exist. It is null when the harness was built without one.
    if (state->worker) state->worker->stop();
  }

  TaskService& service() { return state->service; }
  // Creates the media folder on first use and replaces a file of the same name. The decoders here
  // do not read the bytes, so the default content is enough.
  fs::path file(const std::string& name, const std::string& bytes = "media") {
    fs::path path = dir / "media" / name;
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // Does not check that the file exists, which lets a test submit a missing one. A rejected
  // submission throws. With one input, the front id is that task's.
  std::string submit(const fs::path& path, bool diarize = false) {
    NewTaskInput input;
    input.file_path = path.string();
    input.speaker_diarization_enabled = diarize;
    auto ids = service().submit_tasks({input}, TaskSource::Gui);
    if (!ids) throw std::runtime_error(ids.error().debug());
    return ids->front();
  }

  testing_support::TempDir dir;
  testing_support::BasicFakeApp<EventApp> app;
  std::shared_ptr<history::HistoryRepository> history;
  std::shared_ptr<StubLoader> loader;
  std::shared_ptr<model::TranscriberSlot> slot;
  std::shared_ptr<TaskModuleState> state;

 private:
  // Called while `app` is being constructed, when the members after it do not exist yet, so it may
  // use nothing but `dir`.
  AppPaths paths() {
    AppPaths p;
    p.data_dir = dir / "data";
    return p;
  }
};

}  // namespace brevo::task::testing
