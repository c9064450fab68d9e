/*
 * Exercises voice activity detection from the ONNX layer upwards: runtime start, sessions, model
 * loading, single inference steps, streams and whole-file detection. Most tests feed generated
 * noise bursts to stub models, so shapes, cache values and errors can be predicted; the last one
 * uses a real model and recording when both are present. The ONNX runtime is shared by the whole
 * process and can be initialised once, so the fixture asks for it before each of its tests, and
 * the initialisation test copes with finding it already running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/core/runtime.h"
#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/vad_engine/vad_engine.h"

namespace brevo::transcribe {
namespace {

namespace fs = std::filesystem;

class VadEngineTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no fixture test runs without
  // the runtime.
  void SetUp() override { ASSERT_TRUE(testing::ensure_onnx_runtime()); }

  static VadModelPaths stub_paths(const std::string& model = "model.onnx") {
    const auto dir = testing::stub_model_dir();
    return {dir / "config.yaml", dir / "am.mvn", dir / model};
  }
  std::shared_ptr<const FsmnVad> load(const VadModelPaths& paths) {
    auto vad = FsmnVad::load(paths, onnx::blocking_executor(runtime_));
    // The streamed message is evaluated only when the check fails, so error() is never read from a
    // successful load. After a failure the caller receives a null pointer.
    EXPECT_TRUE(vad.has_value()) << vad.error().message;
    return vad.value_or(nullptr);
  }

  // As a fixture member it outlives the locals of a test body, so engines and models whose
  // executor was built from it are destroyed first.
  Runtime runtime_{1, 2};
};

// Noise where people "talk", digital silence elsewhere (seconds).
std::vector<float> bursts(double total_s, const std::vector<std::pair<double, double>>& speech) {
  std::vector<float> x(static_cast<std::size_t>(total_s * 16000), 0.0f);
  // The fixed seed gives the same noise on every run, so the detected ranges can be compared
  // between calls.
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> d(-0.3f, 0.3f);
  for (auto [from, to] : speech) {
    // Bounds are turned into sample indices, end excluded: {1.0, 3.0} fills samples 16000 to
    // 47999. Spans must lie within total_s, because x[i] is not range-checked.
    for (auto i = static_cast<std::size_t>(from * 16000); i < static_cast<std::size_t>(to * 16000); ++i) x[i] = d(gen);
  }
  return x;
}

using testing::mono16k;

TEST(OnnxRuntime, VersionComparison) {
  EXPECT_TRUE(onnx::version_at_least("1.22.0", "1.22"));
  EXPECT_TRUE(onnx::version_at_least("1.23.1", "1.22"));
  // The first part decides: 2 beats 1, although 0 is below 22.
  EXPECT_TRUE(onnx::version_at_least("2.0", "1.22"));
  EXPECT_FALSE(onnx::version_at_least("1.21.9", "1.22"));
  EXPECT_FALSE(onnx::version_at_least("", "1.22"));
}

TEST(OnnxRuntime, InitialisesOnceFromTheApplicationFolder) {
  testing::TempDir empty;
  auto missing = onnx::init_onnx_runtime(empty.path());
  // Both folder errors are expected whether or not the runtime is already running, so they must
  // take precedence over the AlreadyExists answer checked further down.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, onnx::OnnxRuntimeError::Kind::NotFound);
  EXPECT_EQ(missing.error().message, "缺少 ONNX Runtime 运行库");
  EXPECT_EQ(onnx::init_onnx_runtime("").error().message, "无法解析应用目录");

  // With a test filter or a shuffled order, a fixture test may have started the runtime earlier.
  // The refusal of an early session can be observed only when that has not happened.
  if (!onnx::onnx_runtime_ready()) {
    // Sessions refuse to start before the runtime exists.
    auto early = onnx::OnnxSession::load(testing::stub_model_dir() / "model.onnx", {1});
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().stage, onnx::SessionError::Stage::Builder);
    ASSERT_TRUE(onnx::init_onnx_runtime(testing::ort_dir()).has_value());
  }
  EXPECT_TRUE(onnx::version_at_least(onnx::onnx_runtime_version(), "1.22"));
  auto again = onnx::init_onnx_runtime(testing::ort_dir());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, onnx::OnnxRuntimeError::Kind::AlreadyExists);
  EXPECT_EQ(again.error().message, "ONNX Runtime 已在显式初始化之前被使用");
}

TEST_F(VadEngineTest, SessionNamesAndInputErrors) {
  auto s = onnx::OnnxSession::load(testing::stub_model_dir() / "model.onnx", {2});
  ASSERT_TRUE(s.has_value()) << s.error().text;
  EXPECT_EQ(s->input_names(), (std::vector<std::string>{"speech", "in_cache0", "in_cache1", "in_cache2", "in_cache3"}));
  EXPECT_EQ(s->output_names().front(), "logits");
  // The shape needs 1 * 2 * 400 = 800 values but only 5 are given, so the run has to fail while
  // its inputs are prepared.
  std::vector<onnx::NamedTensor> inputs{{"speech", onnx::Tensor::f32({1, 2, 400}, std::vector<float>(5))}};
  auto bad = s->run(inputs);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().stage, onnx::RunError::Stage::Input);
  auto absent = onnx::OnnxSession::load(testing::stub_model_dir() / "absent.onnx", {1});
  EXPECT_EQ(absent.error().stage, onnx::SessionError::Stage::Load);
}

TEST_F(VadEngineTest, LoadErrors) {
  testing::TempDir dir;
  auto paths = stub_paths();
  // Each step starts again from the working stub paths and spoils one of them, so the error can
  // only come from that file. Where the message ends in variable detail, rfind with position 0
  // checks just its beginning.
  paths.model_path = dir.path() / "model.onnx";
  EXPECT_EQ(FsmnVad::load(paths).error().message, "VAD 模型文件不存在: " + paths.model_path.string());
  paths = stub_paths();
  paths.config_path = dir.path() / "config.yaml";
  EXPECT_EQ(FsmnVad::load(paths).error().message.rfind("读取 config.yaml 失败: ", 0), 0u);
  paths = stub_paths();
  paths.cmvn_path = dir.write("am.mvn", "<LearnRateCoef> 0 [ 1 ]\n");
  EXPECT_EQ(FsmnVad::load(paths).error().message, "am.mvn 格式错误：需要2个 LearnRateCoef 块，实际: 1");
  paths = stub_paths();
  paths.model_path = dir.write("broken.onnx", "not a model");
  EXPECT_EQ(FsmnVad::load(paths).error().message.rfind("加载 VAD ONNX 模型失败: ", 0), 0u);

  paths = stub_paths();
  // model_conf is present but empty and no dither is given, so the values checked below are the
  // defaults and not settings read from the file.
  paths.config_path = dir.write("c.yaml",
                                "frontend_conf:\n  fs: 16000\n  window: hamming\n  n_mels: 80\n"
                                "  frame_length: 25\n  frame_shift: 10\n  lfr_m: 5\n  lfr_n: 1\nmodel_conf:\n");
  auto defaults = load(paths);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->options().sil_pdf_ids, (std::vector<std::size_t>{0}));
  EXPECT_FLOAT_EQ(defaults->options().speech_noise_thres, 0.6f);
  EXPECT_FLOAT_EQ(defaults->options().speech_2_noise_ratio, 1.0f);
  EXPECT_FLOAT_EQ(defaults->extractor().dither(), 1.0f);
}

TEST_F(VadEngineTest, InferenceCarriesCaches) {
  auto vad = load(stub_paths());
  ASSERT_TRUE(vad);
  // Seven rows of features must give seven rows of logits; the 20-row call below shows that the
  // row count may change between steps.
  auto first = vad->infer(FeatureMatrix(7, 400), zero_vad_caches());
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->logits.shape, (std::vector<std::int64_t>{1, 7, 3}));
  EXPECT_EQ((*first->logits.as_f32())[2], 0.0f);  // saw zero caches
  for (const auto& c : first->caches) {
    EXPECT_EQ(c.shape, (std::vector<std::int64_t>{1, 128, 19, 1}));
    EXPECT_EQ((*c.as_f32())[100], 1.0f);
  }
  // The caches are moved into the second step. The stub's results reveal the hand-over: the
  // checked cache values go from 0 to 1 after the first run and to 2 after the second, while
  // logits value 2 shows what the run received.
  auto second = vad->infer(FeatureMatrix(20, 400), std::move(first->caches));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second->logits.as_f32())[2], 1.0f);  // saw the first run's caches
  EXPECT_EQ((*second->caches[3].as_f32())[0], 2.0f);
}

TEST_F(VadEngineTest, BrokenModelOutputsFailTheStep) {
  const auto speech = bursts(1.0, {{0.0, 1.0}});
  {
    FsmnVadEngine engine(load(stub_paths("vad_no_logits.onnx")));
    auto stream = engine.start_stream();
    auto pushed = (*stream)->push(speech);
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error().message.rfind("推理任务失败: ", 0), 0u) << pushed.error().message;
    // The caches were consumed: the stream cannot go on, and says so instead of crashing.
    EXPECT_FALSE((*stream)->finish().has_value());
  }
  FsmnVadEngine engine(load(stub_paths("vad_bad_rank.onnx")));
  auto result = engine.detect(mono16k(speech));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message.rfind("logits 维度错误: [", 0), 0u) << result.error().message;
}

TEST_F(VadEngineTest, DetectEqualsStreamingInAnyChunking) {
  FsmnVadEngine engine(load(stub_paths()));
  EXPECT_EQ(engine.expected_audio_spec(), (AudioSpec{16000, 1}));
  const auto x = bursts(12.0, {{1.0, 3.0}, {4.0, 4.6}, {7.0, 10.5}});
  auto whole = engine.detect(mono16k(x));
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  ASSERT_EQ(whole->size(), 3u);
  // Pieces of 10 ms, 200 ms and an odd size that does not line up with 160-sample steps. With
  // 7919, the 192000 samples split into 24 full pieces and a last one of 1944, which std::min
  // keeps inside the signal.
  for (std::size_t piece : {160u, 3200u, 7919u}) {
    auto stream = engine.start_stream();
    SpeechRanges got;
    for (std::size_t i = 0; i < x.size(); i += piece) {
      auto r = (*stream)->push(std::span<const float>(x).subspan(i, std::min(piece, x.size() - i)));
      ASSERT_TRUE(r.has_value());
      got.insert(got.end(), r->begin(), r->end());
    }
    // A range can still be open when the audio runs out, so the output of finish has to be added
    // before comparing with detect.
    auto rest = (*stream)->finish();
    got.insert(got.end(), rest->begin(), rest->end());
    EXPECT_EQ(got, *whole) << piece;
  }
  auto unused = engine.start_stream();
  EXPECT_TRUE((*unused)->finish()->empty());
  EXPECT_TRUE(engine.detect(mono16k({}))->empty());
}

TEST_F(VadEngineTest, ProgressPerMinuteAndCallbackErrors) {
  FsmnVadEngine engine(load(stub_paths()));
  const auto audio = mono16k(bursts(150.0, {{10.0, 12.0}, {100.0, 101.0}}));
  std::vector<ProgressUpdate> seen;
  auto ranges = engine.detect_with_progress(audio, [&](const ProgressUpdate& u) -> std::expected<void, SpeechError> {
    seen.push_back(u);
    return {};
  });
  ASSERT_TRUE(ranges.has_value());
  EXPECT_EQ(ranges->size(), 2u);
  ASSERT_EQ(seen.size(), 3u);
  // At 16000 samples per second a minute is 960000 samples. The 150 s signal therefore reports
  // after one minute, after two, and once more at its full length of 2400000.
  EXPECT_EQ(seen[0].completed, 960000u);
  EXPECT_EQ(seen[1].completed, 1920000u);
  EXPECT_EQ(seen[2].completed, 2400000u);
  for (const auto& u : seen) {
    EXPECT_EQ(u.total, 2400000u);
    EXPECT_EQ(u.stage, ProgressStage::SpeechDetection);
  }
  int calls = 0;
  auto stopped = engine.detect_with_progress(audio, [&](const ProgressUpdate&) -> std::expected<void, SpeechError> {
    ++calls;
    return std::unexpected(SpeechError::general("cancelled"));
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().message, "cancelled");
  // An error from the callback must end detection at once, although two more reports would have
  // followed.
  EXPECT_EQ(calls, 1);
}

TEST_F(VadEngineTest, FactoryBuildsOnTheWaitingThread) {
  DefaultVadEngineFactory factory(onnx::blocking_executor(runtime_));
  auto engine = factory.create(stub_paths()).get();
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  auto missing = stub_paths();
  missing.cmvn_path = "/nonexistent/am.mvn";
  // A load failure is delivered through get(), just like a finished engine.
  EXPECT_FALSE(factory.create(missing).get().has_value());
}

// The real model on real speech: segments where people talk, split at pauses, inside the file.
TEST_F(VadEngineTest, RealModelFindsSpeechInRealAudio) {
  const auto models = testing::shared_dir() / "models" / "fsmn-vad";
  const auto wav_path = testing::shared_dir() / "audio" / "zh-vad-example-70s.wav";
  if (!fs::exists(models / "model_quant.onnx") || !fs::exists(wav_path)) GTEST_SKIP() << "no shared files";
  auto wav = testing::read_wav(wav_path);
  ASSERT_TRUE(wav.has_value());
  ASSERT_EQ(wav->rate, 16000);
  const auto audio = mono16k(wav->samples);
  const std::uint64_t duration = audio_duration_ms(audio);
  EXPECT_NEAR(static_cast<double>(duration), 70500.0, 600.0);

  for (const char* model : {"model_quant.onnx", "model.onnx"}) {
    auto vad = load({models / "config.yaml", models / "am.mvn", models / model});
    ASSERT_TRUE(vad);
    FsmnVadEngine engine(vad);
    auto ranges = engine.detect(audio);
    ASSERT_TRUE(ranges.has_value()) << ranges.error().message;
    std::string listing;
    std::uint64_t speech = 0;
    for (std::size_t i = 0; i < ranges->size(); ++i) {
      const auto& r = (*ranges)[i];
      listing += " [" + std::to_string(r.start_ms) + "," + std::to_string(r.end_ms) + "]";
      EXPECT_LT(r.start_ms, r.end_ms);
      EXPECT_LE(r.end_ms, duration);
      EXPECT_LE(r.end_ms - r.start_ms, 25000u);
      if (i > 0) {
        // Ranges may overlap by up to 250 ms, because a forced split starts the next range earlier
        // than the cut: an end at 25740 followed by a start at 25490 just passes.
        EXPECT_GE(r.start_ms + 250, (*ranges)[i - 1].end_ms);
      }
      speech += r.end_ms - r.start_ms;
    }
    std::printf("%s:%s\n", model, listing.c_str());
    EXPECT_GE(ranges->size(), 3u) << listing;  // pauses split the talk
    EXPECT_GT(speech, duration / 2) << listing;
    EXPECT_LT(speech, duration) << listing;

    // Speech is found where people talk: the loudest second of the file lies inside a range.
    std::size_t loudest = 0;
    double best = 0;
    // Energy is summed over whole, non-overlapping seconds; a shorter remainder at the end is left
    // out. On a tie the earlier second is kept.
    for (std::size_t s = 0; s + 16000 <= wav->samples.size(); s += 16000) {
      double e = 0;
      for (std::size_t i = s; i < s + 16000; ++i) e += wav->samples[i] * wav->samples[i];
      if (e > best) best = e, loudest = s;
    }
    // Half a second is added to reach the middle, and 16 samples make one millisecond: a start at
    // 32000 gives 40000 / 16 = 2500 ms.
    const std::uint64_t centre_ms = (loudest + 8000) / 16;
    bool inside = false;
    for (const auto& r : *ranges) inside = inside || (r.start_ms <= centre_ms && centre_ms < r.end_ms);
    EXPECT_TRUE(inside) << centre_ms << listing;
  }
}

}  // namespace
}  // namespace brevo::transcribe
