// Throughput of the acoustic front end, the resampler and whole-signal voice-activity detection.
// Figures are printed by Google Benchmark: "x_realtime" is seconds of audio per second of work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "base/core/runtime.h"
#include "base/log/log.h"
#include "bench/transcribe_core/wav_input.h"
#include "transcribe_core/audio/streaming_resampler.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/feature_processor/vad_feature_state.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/vad_engine/vad_engine.h"

using namespace brevo::transcribe;
namespace fs = std::filesystem;

namespace {

// An unset or empty BREVO_SHARED_DIR falls back to the "shared" directory beside the source tree.
fs::path shared_dir() {
  if (const char* env = std::getenv("BREVO_SHARED_DIR"); env != nullptr && *env != '\0') return env;
  return fs::path(BREVO_SOURCE_DIR) / ".." / "shared";
}

// The fixed seed gives the same samples on every call, so runs measure the same input. 60 seconds
// at 16000 Hz makes 960000 samples.
std::vector<float> noise_seconds(double seconds, std::uint32_t rate) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> d(-0.3f, 0.3f);
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  for (auto& v : x) v = d(gen);
  return x;
}

// Both vectors need one entry per stacked value: 80 mel bins times lfr_m 5 is 400. Changing the
// bin count or lfr_m means changing these sizes too.
FeatureProcessor identity_processor() {
  return *FeatureProcessor::create(std::vector<float>(400, 0.0f), std::vector<float>(400, 1.0f),
                                   {.lfr_m = 5, .lfr_n = 1});
}

FbankExtractor extractor_16k() { return *FbankExtractor::create({.sample_rate = 16000.0f, .n_mels = 80}); }

constexpr double kSeconds = 60.0;

// An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
// time, so pass the audio length of one iteration: 60 s handled in 20 ms shows as 3000.
void count_realtime(benchmark::State& state, double audio_seconds) {
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Whole-signal fbank (80 mel bins) + LFR 5/1 + CMVN, as a recogniser computes it, on one core.
void BM_FbankLfrCmvn(benchmark::State& state) {
  // Input, extractor and processor are built outside the loop, so only the transform is timed.
  const auto x = noise_seconds(kSeconds, 16000);
  const auto extractor = extractor_16k();
  const auto processor = identity_processor();
  for (auto _ : state) {
    auto rows = processor.apply_lfr_cmvn(*extractor.compute(x));
    benchmark::DoNotOptimize(rows.values.data());
  }
  count_realtime(state, kSeconds);
}
BENCHMARK(BM_FbankLfrCmvn)->Unit(benchmark::kMillisecond);

// The streaming form the detector uses (per-frame preprocessing, energies, blocks of 20).
void BM_VadStreamingFeatures(benchmark::State& state) {
  const auto x = noise_seconds(kSeconds, 16000);
  const auto extractor = extractor_16k();
  const auto processor = identity_processor();
  for (auto _ : state) {
    // The state carries over from chunk to chunk, so each iteration starts with a new one.
    VadFeatureState features(20);
    // Steps of 1600 samples are 100 ms at 16 kHz, and 960000 samples split into exactly 600 of
    // them. subspan needs a full 1600 each time, so kSeconds must keep the total a multiple of
    // that.
    for (std::size_t i = 0; i < x.size(); i += 1600) {
      auto c = features.next_chunk(extractor, processor, std::span<const float>(x).subspan(i, 1600), false);
      benchmark::DoNotOptimize(c.features.values.data());
    }
    // The closing call brings no samples and passes true where the chunk calls pass false, ending
    // the signal.
    benchmark::DoNotOptimize(features.next_chunk(extractor, processor, {}, true));
  }
  count_realtime(state, kSeconds);
}
BENCHMARK(BM_VadStreamingFeatures)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto x = noise_seconds(kSeconds, rate);
  for (auto _ : state) {
    // Built inside the loop because the flush below consumes the resampler; its construction is
    // therefore part of the measured time.
    auto r = StreamingResampler::create({rate, 16000, 1, x.size()});
    (void)r->process(x);
    auto y = std::move(*r).flush();
    benchmark::DoNotOptimize(y->data());
  }
  count_realtime(state, kSeconds);
}
// The argument is the input rate; the output is fixed at 16000 Hz. At 44100 Hz each iteration
// takes in 2646000 samples.
BENCHMARK(BM_Resample)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// The real model over the 70 s example, one intra-op thread and the detector's two.
void BM_VadRealModel(benchmark::State& state) {
  const auto models = shared_dir() / "models" / "fsmn-vad";
  auto audio = bench::read_wav_buffer(shared_dir() / "audio" / "zh-vad-example-70s.wav");
  // Missing files skip this benchmark with an error, and the others still run.
  if (!audio || !fs::exists(models / "model_quant.onnx")) {
    state.SkipWithError("shared model or audio missing");
    return;
  }
  const bool quantised = state.range(1) != 0;
  // Declared before the detector that gets an executor built on it: locals are destroyed in
  // reverse order, so the runtime goes last.
  brevo::Runtime runtime(1, 1);
  auto vad = FsmnVad::load(
      {models / "config.yaml", models / "am.mvn", models / (quantised ? "model_quant.onnx" : "model.onnx")},
      brevo::onnx::blocking_executor(runtime), {static_cast<int>(state.range(0))});
  if (!vad) {
    state.SkipWithError(vad.error().message.c_str());
    return;
  }
  FsmnVadEngine engine(*vad);
  std::size_t segments = 0;
  for (auto _ : state) {
    auto ranges = engine.detect(*audio);
    segments = ranges->size();
  }
  const double seconds = audio_duration_seconds(*audio);
  count_realtime(state, seconds);
  // kInvert turns the same rate upside down: 70 s of audio in 140 ms gives x_realtime 500 and rtf
  // 0.002.
  state.counters["rtf"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["segments"] = static_cast<double>(segments);
}
// The argument pairs are intra-op threads, then 1 for the quantised model or 0 for the full one.
// Real time is used because the CPU time of the benchmark thread would miss work done on other
// threads.
BENCHMARK(BM_VadRealModel)
    ->ArgNames({"threads", "quant"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brevo::log::set_console(brevo::log::Console::None);
  // Has to succeed before the benchmarks run, since BM_VadRealModel loads an ONNX model.
  if (auto ok = brevo::onnx::init_onnx_runtime(bench::runtime_dir(argv[0])); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().message.c_str());
    return 1;
  }
  // Takes the benchmark library's own flags out of argc and argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
