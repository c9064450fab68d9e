// asr_overhead [MINUTES]
// For each recogniser kind on its stand-in model (made by tests/fixtures/make_asr_stub_models.py
// into the build's test folder), recognises MINUTES (default 10) of speech ranges of 8 s with
// punctuation where the kind has it, and prints the time spent in model runs next to the time
// spent outside them (features, decoding, chunking, punctuation batching), both per hour of
// audio. Then runs the transcribe_file pipeline on the shared 70 s example with its stage times
// ($BREVO_SHARED_DIR, else <repo>/../shared).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "base/core/runtime.h"
#include "base/log/log.h"
#include "bench/transcribe_core/wav_input.h"
#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/recognition/segment_driver.h"
#include "transcribe_core/tools/file_transcription.h"

using namespace brevo::transcribe;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds as a double, so fractions survive; the steady clock keeps adjustments of the system
// time out of the figure.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs jobs on the pool and adds their time to `total_us`.
brevo::onnx::BlockingExecutor timed(brevo::onnx::BlockingExecutor inner, std::shared_ptr<std::atomic<long>> total_us) {
  // The clock starts inside the wrapped job, on the thread that runs it, so time a job waits in
  // `inner` before it starts counts as outside time. The shared pointer is copied into each job
  // and keeps the counter alive as long as a job holds it.
  return [inner = std::move(inner), total_us](std::function<void()> job) {
    inner([job = std::move(job), total_us] {
      const auto t = Clock::now();
      job();
      // Each job is cut to whole microseconds before it is added. Jobs that overlap each add their
      // full time, so the sum matches elapsed time only when model runs follow one another.
      total_us->fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
    });
  };
}

// 8 s ranges of a tone with a little noise (so features vary), as VAD would cut them.
AudioBuffer speech_range(std::size_t seconds, unsigned seed) {
  std::vector<float> x(seconds * 16000);
  // A fixed seed gives the same noise on each run, so runs get the same input.
  std::srand(seed);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The tone peaks at 0.4 and the noise adds at most 0.025 either way, so samples stay within
    // 0.425 of zero, well inside full scale.
    x[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0)) +
           0.05f * (static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) - 0.5f);
  }
  return *audio_buffer_from_interleaved(std::move(x), 16000, 1);
}

}  // namespace

int main(int argc, char** argv) {
  brevo::log::set_console(brevo::log::Console::None);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (auto ok = brevo::onnx::init_onnx_runtime(bench::runtime_dir(argv[0])); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().message.c_str());
    return 1;
  }
  const fs::path stub = BREVO_ASR_STUB_DIR;
  // Only the stamp is tested; it stands for the whole set of models.
  if (!fs::exists(stub / "stamp")) {
    std::fprintf(stderr, "stand-in models missing: build transcribe_core_fixtures first (%s)\n", stub.c_str());
    return 1;
  }
  // Declared before the executor and the engines built on it, so it is destroyed after them.
  brevo::Runtime runtime(1, 2);
  auto inference_us = std::make_shared<std::atomic<long>>(0);
  // The recogniser and punctuation factories both get this executor, so the model runs of both
  // land in one counter.
  auto executor = timed(brevo::onnx::blocking_executor(runtime), inference_us);

  const std::size_t range_s = 8;
  // Rounds down to whole ranges: 10 minutes give 600 / 8 = 75, while 1 minute gives 7, or 56 s.
  // The hours below come from this count, but the audio_min column prints the minutes asked for.
  const auto ranges = static_cast<std::size_t>(minutes * 60.0 / static_cast<double>(range_s));
  const AudioBuffer range_audio = speech_range(range_s, 7);
  const double audio_hours = static_cast<double>(ranges * range_s) / 3600.0;

  struct Kind {
    const char* name;
    AsrEngineKind kind;
    const char* folder;
    bool punctuate;
  };
  std::printf("%-22s %10s %12s %12s %14s %14s %8s\n", "engine", "audio_min", "total_ms", "inference_ms", "outside_ms",
              "outside_ms/h", "outside%");
  for (const Kind& k : {Kind{"paraformer_zh+punc", AsrEngineKind::ParaformerChinese, "paraformer_zh", true},
                        Kind{"paraformer_en+punc", AsrEngineKind::ParaformerEnglish, "paraformer_en", true},
                        Kind{"contextual+punc", AsrEngineKind::ParaformerContextual, "paraformer_contextual", true},
                        Kind{"sense_voice", AsrEngineKind::SenseVoice, "sense_voice", false}}) {
    const fs::path dir = stub / k.folder;
    OnnxModel files{dir / "config.yaml", dir / "tokens.json", dir / "am.mvn", dir / "model_quant.onnx", std::nullopt};
    // Only the contextual kind takes these two extra files; for the others the field stays empty.
    if (k.kind == AsrEngineKind::ParaformerContextual)
      files.contextual = ContextualPaths{dir / "model_eb_quant.onnx", dir / "seg_dict"};
    auto engine = DefaultAsrEngineFactory(executor).create(k.kind, files, false).get();
    if (!engine) {
      std::fprintf(stderr, "%s: %s\n", k.name, engine.error().message.c_str());
      return 1;
    }
    // Kinds without punctuation keep this pass-through engine, so the loop below is the same for
    // all.
    SharedPunctuationEngine punctuation = std::make_shared<PassthroughPunctuationEngine>();
    if (k.punctuate) {
      const fs::path p = stub / "punctuation";
      punctuation = *DefaultPunctuationEngineFactory(executor)
                         .create({p / "config.yaml", p / "tokens.json", p / "model_quant.onnx"})
                         .get();
    }
    RecognitionEngines engines{*engine, punctuation};
    // Reset after both engines are created, so that jobs run while loading do not count against
    // the timed loop.
    inference_us->store(0);
    const auto t = Clock::now();
    for (std::size_t i = 0; i < ranges; ++i) {
      // Milliseconds: range 2 spans 16000 to 24000. The samples are the same 8 s buffer each time;
      // only the position moves.
      const SpeechRange range{i * range_s * 1000, (i + 1) * range_s * 1000};
      auto segments = recognize_segments(std::nullopt, range_audio, engines, range, {}, {}, i);
      if (!segments) {
        std::fprintf(stderr, "%s: %s\n", k.name, segments.error().message.c_str());
        return 1;
      }
    }
    const double total = ms_since(t);
    const double inference = static_cast<double>(inference_us->load()) / 1000.0;
    // With 75 ranges (1/6 hour), a total of 2000 ms and 1700 ms of inference leave 300 ms outside,
    // printed as 1800 ms per hour and 15%.
    const double outside = total - inference;
    std::printf("%-22s %10.1f %12.1f %12.1f %14.1f %14.1f %7.2f%%\n", k.name, minutes, total, inference, outside,
                outside / audio_hours, 100.0 * outside / total);
  }

  // The file tool's stages on the shared example (real VAD when present, stand-in SenseVoice).
  const char* shared_env = std::getenv("BREVO_SHARED_DIR");
  // A variable that is set but empty counts as unset.
  const fs::path shared =
      shared_env && *shared_env ? fs::path(shared_env) : fs::path(BREVO_SOURCE_DIR) / ".." / "shared";
  const fs::path wav = shared / "audio" / "zh-vad-example-70s.wav";
  auto audio = bench::read_wav_buffer(wav);
  // A missing example is not a failure: the table is already printed, so the exit code stays 0.
  if (!audio) {
    std::printf("transcribe_file stages: %s not found, skipped\n", wav.c_str());
    return 0;
  }
  tools::FileTranscriptionRequest request;
  request.model_dir = stub / "sense_voice";
  // Without the folder vad_dir stays unset, and the summary line then reports "no VAD".
  if (fs::exists(shared / "models" / "fsmn-vad")) request.vad_dir = shared / "models" / "fsmn-vad";
  // Takes the plain executor, not the timed one, because the result carries its own inference
  // time.
  auto result = tools::transcribe_audio(request, *audio, brevo::onnx::blocking_executor(runtime));
  if (!result) {
    std::fprintf(stderr, "transcribe_file stages: %s\n", result.error().c_str());
    return 1;
  }
  const auto& s = result->times;
  std::printf(
      "transcribe_file stages on %s (%s VAD, stand-in SenseVoice): load=%.1f vad=%.1f recognize=%.1f "
      "punctuate=%.1f inference=%.1f total=%.1f ms, %zu segments\n",
      wav.filename().c_str(), request.vad_dir ? "real" : "no", s.load, s.vad, s.recognize, s.punctuate, s.inference,
      s.total, result->segments.size());
  return 0;
}
