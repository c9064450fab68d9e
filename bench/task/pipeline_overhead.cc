// task_pipeline_overhead [MINUTES]
// Runs MINUTES (default 60) of audio, 10 s of speech then 2 s of silence over and over, through
// the worker's whole run (progress reports and events, detection, recognition, numerals,
// assembly, the save into a real SQLite file) on the stand-in models, once without and once
// with speaker diarisation. The decoder hands over samples already in memory, so ffmpeg is not
// counted. Prints, per hour of audio, the total time, the time inside the speech engines (their
// features and model runs), the time inside model runs alone, and what the task pipeline itself
// adds (reports, events, slicing, numerals, assembly, the save).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>
#include <span>

#include "base/log/log.h"
#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "model/transcriber.h"
#include "task/task_module.h"
#include "task/transcription_worker.h"
#include "tests/db/temp_dir.h"
#include "tests/support/fake_app_handle.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/onnx/onnx_runtime.h"

using namespace brevo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path stubs() { return BREVO_TASK_STUB_DIR; }

// Model runs go through here, and their time is added up.
onnx::BlockingExecutor timed(std::shared_ptr<std::atomic<long long>> total_us) {
  // The job runs on the calling thread, so the span covers it whole. Jobs that overlap on several
  // threads each add their full time, so the sum can exceed the wall time. The counter is held by
  // shared pointer, as the executor is copied into several factories.
  return [total_us](std::function<void()> job) {
    const auto t = Clock::now();
    job();
    total_us->fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
  };
}

class StubResolver final : public model::ModelResolver {
 public:
  std::expected<model::VadFiles, std::string> vad_resources() override {
    return model::VadFiles{stubs() / "vad/config.yaml", stubs() / "vad/am.mvn", stubs() / "vad/model.onnx"};
  }
  // The engine type is ignored: the answer is the sense_voice files, which fits the SenseVoice
  // engine that build_transcriber asks for.
  std::expected<transcribe::ModelResources, std::string> asr_resources(transcribe::AsrEngineType) override {
    fs::path d = stubs() / "asr/sense_voice";
    return transcribe::OnnxModel{d / "config.yaml", d / "tokens.json", d / "am.mvn", d / "model_quant.onnx", {}};
  }
  // A success that holds an empty optional: there is no punctuation model, which is not the same
  // as an error.
  std::expected<std::optional<model::PunctuationFiles>, std::string> punctuation_resources() override {
    return std::optional<model::PunctuationFiles>();
  }
  // Also "none" rather than an error. The speaker model's path is given directly in
  // TimedLoader::load_speaker_engine.
  std::expected<std::optional<fs::path>, std::string> speaker_resources() override { return std::nullopt; }
};

// The speech engines with the time spent in them (features and model runs alike) added up, so
// that what is left of a run is the task pipeline's own work.
struct EngineClock {
  // Copies of the clock share this counter. The wrappers hold copies, yet main reads and resets
  // their common total through its own.
  std::shared_ptr<std::atomic<long long>> us = std::make_shared<std::atomic<long long>>(0);
  // The callable must return a value, as the result is kept while the time is added. One timed
  // call inside another would be counted twice, so the wrappers call the inner engine directly.
  template <class F>
  auto time(F f) const {
    const auto t = Clock::now();
    auto result = f();
    us->fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
    return result;
  }
};

// A future that already holds its value. The shared state outlives the local promise, so get() on
// the result returns at once.
template <class T>
std::future<T> ready(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

class TimedVad final : public transcribe::VadEngine {
 public:
  TimedVad(transcribe::SharedVadEngine inner, EngineClock clock) : inner_(std::move(inner)), clock_(clock) {}
  transcribe::AudioSpec expected_audio_spec() const override { return inner_->expected_audio_spec(); }
  // The stream is handed out unwrapped, so work done through it later does not reach the clock.
  std::expected<std::unique_ptr<transcribe::VadStream>, transcribe::SpeechError> start_stream() override {
    return inner_->start_stream();
  }
  std::expected<transcribe::SpeechRanges, transcribe::SpeechError> detect(const transcribe::AudioBuffer& a) override {
    return clock_.time([&] { return inner_->detect(a); });
  }
  // A progress callback that the engine calls during detection runs inside the timed span, so its
  // cost counts as engine time.
  std::expected<transcribe::SpeechRanges, transcribe::SpeechError> detect_with_progress(
      const transcribe::AudioBuffer& a, transcribe::ProgressCallback progress) override {
    return clock_.time([&] { return inner_->detect_with_progress(a, std::move(progress)); });
  }

 private:
  transcribe::SharedVadEngine inner_;
  EngineClock clock_;
};

// The wrapper is itself a timed engine, so the one it wraps must be too: recognize_timed goes
// through the inner as_timed().
class TimedAsr final : public transcribe::TimedAsrEngine {
 public:
  TimedAsr(transcribe::SharedAsrEngine inner, EngineClock clock) : inner_(std::move(inner)), clock_(clock) {}
  transcribe::AsrEngineType engine_type() const override { return inner_->engine_type(); }
  transcribe::AudioSpec expected_audio_spec() const override { return inner_->expected_audio_spec(); }
  std::optional<std::size_t> max_input_samples() const override { return inner_->max_input_samples(); }
  bool needs_reload() const override { return inner_->needs_reload(); }
  std::future<transcribe::RecognitionResult> recognize(const transcribe::AudioBuffer& a,
                                                       std::string_view language) const override {
    // get() waits inside the timed span. Without it, an engine that works in the background would
    // be charged only for starting the job. The caller therefore blocks here and receives a
    // finished future.
    return ready(clock_.time([&] { return inner_->recognize(a, language).get(); }));
  }
  std::future<transcribe::TimedRecognitionResult> recognize_timed(const transcribe::AudioBuffer& a,
                                                                  std::string_view language) const override {
    return ready(clock_.time([&] { return inner_->as_timed()->recognize_timed(a, language).get(); }));
  }

 private:
  transcribe::SharedAsrEngine inner_;
  EngineClock clock_;
};

class TimedSpeaker final : public transcribe::SpeakerDiarizationEngine {
 public:
  TimedSpeaker(transcribe::SharedSpeakerDiarizationEngine inner, EngineClock clock)
      : inner_(std::move(inner)), clock_(clock) {}
  transcribe::AudioSpec expected_audio_spec() const override { return inner_->expected_audio_spec(); }
  std::future<transcribe::DiarizationResult> diarize_with_progress(
      const transcribe::AudioBuffer& a, std::span<const transcribe::SpeechRange> ranges,
      transcribe::ProgressCallback progress) const override {
    // Waiting here also means that the audio and the span of ranges need to live only as long as
    // this call.
    return ready(clock_.time([&] { return inner_->diarize_with_progress(a, ranges, std::move(progress)).get(); }));
  }

 private:
  transcribe::SharedSpeakerDiarizationEngine inner_;
  EngineClock clock_;
};

// Hands one executor to every factory, so their model runs share one total, and puts the engine
// clock around the finished engines. Model time spent inside an engine call is thus counted in
// both totals.
class TimedLoader final : public model::TranscriberLoader {
 public:
  TimedLoader(onnx::BlockingExecutor executor, EngineClock clock) : executor_(std::move(executor)), clock_(clock) {}
  std::expected<model::Transcriber, model::ModelError> build_transcriber() override {
    model::TranscriberBuilder builder;
    builder.engine_type = transcribe::AsrEngineKind::SenseVoice;
    builder.model_resolver = std::make_shared<StubResolver>();
    builder.vad_engine_factory = std::make_shared<transcribe::DefaultVadEngineFactory>(executor_);
    builder.asr_engine_factory =
        std::make_shared<transcribe::DefaultAsrEngineFactory>(executor_, transcribe::RecognizerTuning{0.0f, {}});
    builder.punctuation_engine_factory = std::make_shared<transcribe::DefaultPunctuationEngineFactory>(executor_);
    auto built = builder.build();
    if (!built) return std::unexpected(model::model_operation_failed(built.error()));
    // Wrapped only after a successful build. The wrapper copies the shared pointer before the
    // field is replaced, so the real engine lives on inside it.
    built->vad_engine = std::make_shared<TimedVad>(built->vad_engine, clock_);
    built->asr_engine = std::make_shared<TimedAsr>(built->asr_engine, clock_);
    return std::move(*built);
  }
  std::expected<transcribe::SharedSpeakerDiarizationEngine, model::ModelError> load_speaker_engine() override {
    transcribe::DefaultSpeakerDiarizationEngineFactory factory(executor_);
    auto speaker = factory.create(stubs() / "campplus/campplus_cn.onnx").get();
    if (!speaker) return std::unexpected(model::model_operation_failed(speaker.error().display()));
    return std::make_shared<TimedSpeaker>(std::move(*speaker), clock_);
  }

 private:
  onnx::BlockingExecutor executor_;
  EngineClock clock_;
};

// Mono at 16 kHz, so one minute is 960,000 samples. A fraction of a sample is cut off.
transcribe::AudioBuffer speech_and_pauses(double minutes) {
  transcribe::AudioBuffer audio{{}, 16000, 1};
  const auto total = static_cast<std::size_t>(minutes * 60 * 16000);
  audio.samples.resize(total);
  for (std::size_t i = 0; i < total; ++i) {
    // Whole seconds modulo 12: sample 160,000 is second 10 and the first silent one, and sample
    // 192,000 is second 12, which gives 0 and starts the tone again.
    bool speech = (i / 16000) % 12 < 10;
    // The phase is worked out in double: an hour reaches sample 57.6 million, past the 16.7
    // million up to which a float holds every whole number.
    audio.samples[i] =
        speech ? 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0))
               : 0.0f;
  }
  return audio;
}

}  // namespace

int main(int argc, char** argv) {
  log::set_console(log::Console::None);
  // Must be above zero, as per_hour divides by it.
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (!onnx::init_onnx_runtime(BREVO_ORT_LIB_DIR)) {
    std::fprintf(stderr, "ONNX Runtime not found\n");
    return 1;
  }
  const transcribe::AudioBuffer audio = speech_and_pauses(minutes);
  std::printf("task pipeline on %.0f min of audio (10 s speech / 2 s pause), stand-in models\n", minutes);

  for (bool diarize : {false, true}) {
    // Declared first so that it is destroyed last, after the pool and the service that use files
    // in it.
    testing_support::TempDir dir;
    auto pool = db::init_database(dir.path());
    auto inference_us = std::make_shared<std::atomic<long long>>(0);
    testing_support::FakeApp app;
    EngineClock engines;
    auto slot = std::make_shared<model::TranscriberSlot>(std::make_shared<TimedLoader>(timed(inference_us), engines));
    // Load outside the measurement, as a slot that keeps its model between tasks would.
    (void)slot->acquire(diarize);
    // Holds the audio by reference, which outlives both passes, but returns a copy. That copy and
    // the 100 progress reports (0 to 99) fall within the measured run.
    task::MediaDecoder decoder = [&audio](const fs::path&, const task::DecodeProgressSink& progress)
        -> std::expected<transcribe::AudioBuffer, task::MediaDecodeError> {
      for (int p = 0; p <= 99; ++p) progress(static_cast<std::uint8_t>(p));
      return audio;
    };
    task::TaskService service({app.handle(), history::sqlite_history_repository_new(*pool), slot, decoder});
    // Leaves an empty file at the task's path. The decoder ignores the path it is given.
    std::fclose(std::fopen((dir / "input.wav").c_str(), "wb"));
    task::NewTaskInput input;
    input.file_path = (dir / "input.wav").string();
    input.speaker_diarization_enabled = diarize;
    auto id = service.submit_tasks({input}, task::TaskSource::Gui)->front();
    // The queue is read once before the clock starts, and both counters go back to zero so that
    // model runs made while loading are left out.
    bool closed = false;
    (void)service.queue().try_receive(closed);
    *inference_us = 0;
    *engines.us = 0;

    const auto started = Clock::now();
    task::run_transcription_task(service, id);
    const double total_s = std::chrono::duration<double>(Clock::now() - started).count();
    const double inference_s = static_cast<double>(inference_us->load()) / 1e6;
    const double engines_s = static_cast<double>(engines.us->load()) / 1e6;
    // Scales to one hour: for 30 minutes the factor is 2, so a 3 s run prints as 6 s.
    const double per_hour = 60.0 / minutes;
    // Reads the record back after the clock has stopped, so the check costs the figures nothing.
    bool saved = service.history().load_transcription(id).value().has_value();
    // With 10 s in total, 8 s in engines and 6 s in model runs, the pipeline's own share is 2 s
    // and the time outside model runs 4 s; the 2 s between them is the engines' other work.
    std::printf(
        "%-16s per hour of audio: total %6.2f s, in speech engines %6.2f s (model runs %6.2f s), "
        "task pipeline's own %5.2f s; outside model runs %6.2f s (saved: %s, events: %zu)\n",
        diarize ? "with speakers" : "without speakers", total_s * per_hour, engines_s * per_hour,
        inference_s * per_hour, (total_s - engines_s) * per_hour, (total_s - inference_s) * per_hour,
        saved ? "yes" : "NO", app->events.size());
  }
  return 0;
}
