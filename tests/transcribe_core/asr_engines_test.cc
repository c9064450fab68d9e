/*
 * Runs the speech recognition engines on stub models and compares the recognised text, token times
 * and error messages with fixed values. In the fixture's tests a factory usually builds an engine
 * from a set of model paths, and the engine is then fed generated tones, silence or unsuitable
 * buffers. Both steps answer through futures, which the fixture's helpers wait for and turn into
 * an engine pointer or a string. Where a test needs a model's inner parts it loads the model class
 * directly, and the free parsing and decoding functions are called without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/core/runtime.h"
#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/engines/model_resolver.h"
#include "transcribe_core/engines/onnx_support/asr_session.h"
#include "transcribe_core/engines/paraformer/paraformer_recognizer.h"
#include "transcribe_core/engines/paraformer_contextual/contextual_model.h"
#include "transcribe_core/engines/paraformer_contextual/hotword_processor.h"
#include "transcribe_core/engines/sense_voice/sense_voice_model.h"

namespace brevo::transcribe {
namespace {

namespace fs = std::filesystem;

// Starts with a space because the tests put the engine's name directly in front of it.
const char* kFormatMessage =
    " expected audio spec AudioSpec { sample_rate: 16000, channels: 1 }, got AudioSpec { "
    "sample_rate: 44100, channels: 2 }";

// Builds the paths only and does not check that they exist, so a test can name an absent or
// deliberately odd model file while the other paths stay valid. The contextual paths are filled in
// for one folder only; elsewhere that member stays empty.
OnnxModel stub_files(const std::string& folder, const std::string& model = "model_quant.onnx") {
  const fs::path dir = testing::asr_stub_dir() / folder;
  OnnxModel files{dir / "config.yaml", dir / "tokens.json", dir / "am.mvn", dir / model, std::nullopt};
  if (folder == "paraformer_contextual")
    files.contextual = ContextualPaths{dir / "model_eb_quant.onnx", dir / "seg_dict"};
  return files;
}

using testing::mono16k;
// The sample count is cut down to a whole number: 0.5 s gives 8000 samples at 16 kHz.
AudioBuffer tone(double seconds) {
  return mono16k(testing::sine(440.0, 16000.0, static_cast<std::size_t>(seconds * 16000)));
}
AudioBuffer silence(double seconds) {
  return mono16k(std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f));
}

// Gives each test its own runtime and factory, and stops a test at once when the ONNX runtime is
// not available.
class AsrEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::ensure_onnx_runtime()); }

  // A failed creation is recorded without ending the test and comes back as a null pointer, so
  // callers must assert on the result before using it.
  SharedAsrEngine create(AsrEngineType type, ModelResources files) {
    auto engine = factory_.create(std::move(type), std::move(files), false).get();
    EXPECT_TRUE(engine.has_value()) << engine.error().message;
    return engine.value_or(nullptr);
  }
  // If creation unexpectedly succeeds this returns an empty string, so the caller's comparison
  // with a message fails as well.
  std::string create_error(AsrEngineType type, ModelResources files) {
    auto engine = factory_.create(std::move(type), std::move(files), false).get();
    EXPECT_FALSE(engine.has_value());
    return engine ? std::string() : engine.error().message;
  }
  // Folds success and failure into one string, so a single comparison covers both. The "error: "
  // prefix keeps a failure from looking like recognised text.
  static std::string text_of(const AsrEngine& engine, const AudioBuffer& audio, std::string_view language = "auto") {
    auto result = engine.recognize(audio, language).get();
    return result ? *result : "error: " + result.error().message;
  }

  // Must be declared before the factory, whose executor is made from it. Members are destroyed in
  // reverse order, so the factory goes first.
  Runtime runtime_{1, 2};
  DefaultAsrEngineFactory factory_{onnx::blocking_executor(runtime_), RecognizerTuning{.dither = 0.0f}};
};

// The count is the smaller of the core number and 4, and an unknown core number also gives 4. The
// quoted path gets surrounding quotes and doubled backslashes, the form the error messages below
// use for paths.
TEST(AsrThreads, PhysicalCoresCappedAtFour) {
  EXPECT_EQ(asr_thread_count(4u), 4);
  EXPECT_EQ(asr_thread_count(2u), 2);
  EXPECT_EQ(asr_thread_count(16u), 4);
  EXPECT_EQ(asr_thread_count(std::nullopt), 4);
  EXPECT_EQ(quoted_path(R"(C:\models\a.onnx)"), R"("C:\\models\\a.onnx")");
}

// The three Paraformer kinds share one set of expectations; only the text and the engine name in
// the format error differ.
TEST_F(AsrEngineTest, ParaformerRecognisesWithEveryErrorOfTheCall) {
  struct Case {
    AsrEngineKind kind;
    const char* folder;
    const char* name;
    const char* text;
  };
  for (const Case& c :
       {Case{AsrEngineKind::ParaformerChinese, "paraformer_zh", "ParaformerChineseEngine", "你 好 世 界"},
        Case{AsrEngineKind::ParaformerEnglish, "paraformer_en", "ParaformerEnglishEngine", "hello world"},
        Case{AsrEngineKind::ParaformerContextual, "paraformer_contextual", "ParaformerContextualEngine",
             "你 好 世 界"}}) {
    SCOPED_TRACE(c.name);
    auto engine = create(c.kind, stub_files(c.folder));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->engine_type(), AsrEngineType(c.kind));
    EXPECT_EQ(engine->expected_audio_spec(), (AudioSpec{16000, 1}));
    EXPECT_FALSE(engine->max_input_samples().has_value());
    EXPECT_FALSE(engine->needs_reload());
    EXPECT_EQ(engine->as_timed(), nullptr);

    EXPECT_EQ(text_of(*engine, tone(2.0), "zh"), c.text);
    EXPECT_EQ(text_of(*engine, tone(2.0), "en"), c.text);  // the language is not consulted
    // 0.5 s gives a token count equal to the predictor bias: nothing is kept.
    EXPECT_EQ(text_of(*engine, tone(0.5)), "error: 未识别到有效文本");
    EXPECT_EQ(text_of(*engine, silence(2.0)), "error: 未识别到有效文本");
    EXPECT_EQ(text_of(*engine, mono16k({})), "error: 音频数据为空");
    // A 25 ms window at 16 kHz takes 400 samples, so 399 cannot fill even one frame.
    EXPECT_EQ(text_of(*engine, mono16k(std::vector<float>(399, 0.1f))), "error: 音频太短，无法提取特征");
    // This buffer is empty as well as in the wrong format, and the format error must win. It shows
    // that the format is checked before emptiness.
    const auto stereo = *audio_buffer_from_interleaved({}, 44100, 2);
    EXPECT_EQ(text_of(*engine, stereo), std::string("error: ") + c.name + kFormatMessage);
  }
}

TEST_F(AsrEngineTest, ParaformerKeepsItsOwnDitherAndDefaultsTheBiasToZero) {
  testing::TempDir dir;
  // Works on a copy of the stub folder, because the configuration is overwritten next and other
  // tests read the original.
  fs::copy(testing::asr_stub_dir() / "paraformer_zh", dir.path(), fs::copy_options::recursive);
  // A configuration asking for dither 0 and naming no predictor bias.
  dir.write("config.yaml",
            "frontend_conf:\n  fs: 16000\n  window: hamming\n  n_mels: 80\n  frame_length: 25\n"
            "  frame_shift: 10\n  dither: 0.0\n  lfr_m: 7\n  lfr_n: 6\n"
            "model_conf:\n  length_normalized_loss: true\n");
  OnnxModel files{dir.path() / "config.yaml", dir.path() / "tokens.json", dir.path() / "am.mvn",
                  dir.path() / "model_quant.onnx", std::nullopt};
  auto model = ParaformerModel::load(files, {});
  ASSERT_TRUE(model.has_value()) << model.error();
  // The loaded model reports a dither of 1 although the file asks for 0, so the file's value has
  // no effect here.
  EXPECT_EQ((*model)->parts().fbank.dither(), 1.0f);
  EXPECT_EQ((*model)->parts().decoder.predictor_bias(), 0);
  // Without the bias, half a second (one predicted token) keeps its token.
  ParaformerRecognizer engine(*model);
  EXPECT_EQ(text_of(engine, tone(0.5)), "你");
}

TEST_F(AsrEngineTest, TwoCallsAtOnceBothSucceed) {
  auto engine = create(AsrEngineKind::ParaformerChinese, stub_files("paraformer_zh"));
  ASSERT_TRUE(engine);
  const AudioBuffer audio = tone(2.0);
  std::string a, b;
  // Both threads share one engine and one buffer but write to separate strings. The string a may
  // be read only after the join.
  std::thread other([&] { a = text_of(*engine, audio); });
  b = text_of(*engine, audio);
  other.join();
  EXPECT_EQ(a, "你 好 世 界");
  EXPECT_EQ(b, "你 好 世 界");
}

TEST_F(AsrEngineTest, ParaformerLoadAndModelOutputErrors) {
  auto missing_model = stub_files("paraformer_zh", "absent.onnx");
  EXPECT_EQ(create_error(AsrEngineKind::ParaformerChinese, missing_model),
            "模型文件不存在: \"" + missing_model.model_path.string() + "\"");
  // Starts from the set whose model is already absent, so two files are missing now. The
  // configuration error must be the one reported, which fixes the order of the checks.
  auto missing_config = missing_model;
  missing_config.config_path = missing_model.config_path.parent_path() / "absent.yaml";
  EXPECT_TRUE(create_error(AsrEngineKind::ParaformerChinese, missing_config).starts_with("读取 config.yaml 失败: "));
  auto missing_tokens = stub_files("paraformer_zh");
  missing_tokens.tokens_path = missing_tokens.tokens_path.parent_path() / "absent.json";
  EXPECT_TRUE(create_error(AsrEngineKind::ParaformerEnglish, missing_tokens).starts_with("读取 tokens.json 失败: "));

  // A model with wrong outputs still loads; the fault shows only when audio is recognised, as an
  // error result and not as a failed creation.
  auto bad_rank = create(AsrEngineKind::ParaformerChinese, stub_files("paraformer_zh", "model_bad_rank.onnx"));
  ASSERT_TRUE(bad_rank);
  EXPECT_EQ(text_of(*bad_rank, tone(2.0)), "error: logits 维度错误: [6, 8]");
  auto no_count = create(AsrEngineKind::ParaformerChinese, stub_files("paraformer_zh", "model_no_token_num.onnx"));
  ASSERT_TRUE(no_count);
  EXPECT_TRUE(text_of(*no_count, tone(2.0)).starts_with("error: 推理任务失败: ")) << text_of(*no_count, tone(2.0));
}

TEST_F(AsrEngineTest, ContextualNeedsItsExtraFilesInOrder) {
  auto files = stub_files("paraformer_contextual");
  // Each variant starts from a fresh copy of the complete set and spoils one thing, so the message
  // can be tied to that change.
  auto no_extra = files;
  no_extra.contextual.reset();
  EXPECT_EQ(create_error(AsrEngineKind::ParaformerContextual, no_extra), "Contextual ASR 缺少 extra 路径配置");
  auto no_dict = files;
  no_dict.contextual->seg_dict_path.reset();
  no_dict.model_path = "absent.onnx";  // refused before any model is looked at
  EXPECT_EQ(create_error(AsrEngineKind::ParaformerContextual, no_dict), "Contextual ASR 缺少 seg_dict 路径");
  auto no_main = files;
  no_main.model_path = files.model_path.parent_path() / "absent.onnx";
  EXPECT_EQ(create_error(AsrEngineKind::ParaformerContextual, no_main),
            "主模型文件不存在: \"" + no_main.model_path.string() + "\"");
  auto no_encoder = files;
  no_encoder.contextual->hotword_encoder_path.reset();
  EXPECT_EQ(create_error(AsrEngineKind::ParaformerContextual, no_encoder), "Contextual ASR 缺少热词编码器路径");
  auto missing_encoder = files;
  missing_encoder.contextual->hotword_encoder_path = files.model_path.parent_path() / "absent_eb.onnx";
  EXPECT_EQ(create_error(AsrEngineKind::ParaformerContextual, missing_encoder),
            "热词编码器文件不存在: \"" + missing_encoder.contextual->hotword_encoder_path->string() + "\"");
  testing::TempDir dir;
  auto latin1 = files;
  // The byte E9 followed by a tab is not valid UTF-8. The dictionary is therefore refused with a
  // read error, not loaded with a damaged word.
  latin1.contextual->seg_dict_path = dir.write("seg_dict", "caf\xE9\tx\n");
  EXPECT_TRUE(create_error(AsrEngineKind::ParaformerContextual, latin1).starts_with("读取 seg_dict 失败: "));

  auto model = ContextualParaformerModel::load(files, {.dither = 0.0f});
  ASSERT_TRUE(model.has_value()) << model.error();
  // Without hotwords the model still supplies a bias input: one zero vector of 512 values, shaped
  // 1 x 1 x 512.
  EXPECT_EQ((*model)->hotword_count(), 0u);
  const onnx::Tensor bias = (*model)->bias_embed_input();
  EXPECT_EQ(bias.shape, (std::vector<std::int64_t>{1, 1, 512}));
  EXPECT_EQ(*bias.as_f32(), std::vector<float>(512, 0.0f));
  // The stand-in's seg_dict: a later entry wins, a third field and lines without a tab are ignored.
  const auto& segments = (*model)->hotword_processor().word_segments();
  EXPECT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments.at("你好"), "你 好 呀");
  EXPECT_EQ(segments.at("世界"), "世 界");
  EXPECT_EQ((*model)->hotword_processor().token_ids().at("界"), 6u);
}

// A carriage return before the newline is dropped, a value ends at a second tab, lines without a
// tab are skipped, and the last line counts without a newline. Six lines, two of them without a
// tab, would otherwise give more than the three entries expected.
TEST(SegDict, LinesTabsAndCarriageReturns) {
  const auto entries = parse_seg_dict("a\tx y\r\nb\tone\ttwo\nno tab\n\nlast\tz");
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("a"), "x y");
  EXPECT_EQ(entries.at("b"), "one");
  EXPECT_EQ(entries.at("last"), "z");
}

TEST_F(AsrEngineTest, SenseVoiceTimesTokensAndSendsTheLanguage) {
  auto engine = create(AsrEngineKind::SenseVoice, stub_files("sense_voice"));
  ASSERT_TRUE(engine);
  // 400000 samples are 25 seconds at 16 kHz. The Paraformer engines above report no such limit.
  EXPECT_EQ(engine->max_input_samples(), std::optional<std::size_t>(400000));
  // The timed interface must be the same object as the engine, so the reference below is valid
  // only while engine is alive.
  ASSERT_EQ(engine->as_timed(), dynamic_cast<const TimedAsrEngine*>(engine.get()));
  const TimedAsrEngine& timed = *engine->as_timed();

  auto tokens = timed.recognize_timed(tone(2.0), "zh").get();
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
  // The first four frames hold a real piece, the "<|Speech|>" piece is dropped, 你 repeats.
  EXPECT_EQ(*tokens, (std::vector<TimedToken>{
                         {"[3]", 0}, {"(14)", 30}, {"你", 150}, {"好", 330}, {"。", 390}, {"再", 510}, {"见", 570}}));
  // The first bracketed number changes with the language passed in, which makes the choice visible
  // in the text. The unlisted "fr" gives 0, the same as "auto", and is not an error.
  for (auto [language, text] : std::vector<std::pair<std::string, std::string>>{{"zh", "[3](14)你好。再见"},
                                                                                {"en", "[4](14)你好。再见"},
                                                                                {"yue", "[7](14)你好。再见"},
                                                                                {"ja", "[11](14)你好。再见"},
                                                                                {"ko", "[12](14)你好。再见"},
                                                                                {"fr", "[0](14)你好。再见"},
                                                                                {"auto", "[0](14)你好。再见"}}) {
    EXPECT_EQ(text_of(*engine, tone(2.0), language), text) << language;
  }
  EXPECT_EQ(text_of(*engine, tone(0.5), "zh"), "[3](14)你");  // 8 frames: four decoded
  // Silence and an empty buffer succeed with empty text here, where the Paraformer engines return
  // an error.
  EXPECT_EQ(text_of(*engine, silence(2.0)), "");
  EXPECT_EQ(text_of(*engine, mono16k({})), "");
  EXPECT_EQ(timed.recognize_timed(mono16k({}), "zh").get()->size(), 0u);
  EXPECT_EQ(text_of(*engine, mono16k(std::vector<float>(399, 0.1f))), "error: 音频太短，无法提取特征");
  EXPECT_EQ(text_of(*engine, *audio_buffer_from_interleaved({}, 44100, 2)),
            std::string("error: SenseVoiceEngine") + kFormatMessage);

  auto english = create(AsrEngineKind::SenseVoice, stub_files("sense_voice", "model_en.onnx"));
  ASSERT_TRUE(english);
  // The space before "hello" belongs to the decoded piece and is not trimmed.
  EXPECT_EQ(text_of(*english, tone(2.0), "en"), "[4](14) hello world");
  auto bad_rank = create(AsrEngineKind::SenseVoice, stub_files("sense_voice", "model_bad_rank.onnx"));
  ASSERT_TRUE(bad_rank);
  EXPECT_EQ(text_of(*bad_rank, tone(2.0)), "error: ctc_logits 维度错误: [16, 66]");
  EXPECT_EQ(create_error(AsrEngineKind::SenseVoice, stub_files("sense_voice", "absent.onnx")),
            "模型文件不存在: \"" + (testing::asr_stub_dir() / "sense_voice" / "absent.onnx").string() + "\"");
}

// Checks the decoder on bare id lists, one id per frame. Id 0 is the blank, and an id equal to the
// one before it adds no token.
TEST(SenseVoiceDecoding, GreedyCtcWithTimes) {
  std::vector<std::string> vocab{"<blank>", "a", "b", "<|en|>", "<", "\xE2\x96\x81hi", "x"};
  struct Case {
    std::vector<std::int64_t> ids;
    std::vector<TimedToken> tokens;
  };
  // A token at frame i starts at 60 * i - 30 ms, but not below 0. In the first case frames 1 and 4
  // give 30 and 210; frame 2 only repeats frame 1, while the blank at frame 3 lets the same piece
  // count again. The word mark before "hi" becomes a space.
  const std::vector<Case> cases{
      {{0, 5, 5, 0, 5}, {{" hi", 30}, {" hi", 210}}},
      {{1, 99, 1}, {{"a", 0}, {"a", 120 - 30}}},  // beyond the vocabulary: no token, but counts as previous
      {{3, 3, 2, 4}, {{"b", 90}, {"<", 150}}},    // "<|…|>" dropped; a lone "<" kept
      {{2, 3, 2}, {{"b", 0}, {"b", 90}}},         // a dropped piece also separates repeats
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_ctc_timed(c.ids, vocab), c.tokens);
}

}  // namespace
}  // namespace brevo::transcribe

namespace brevo::transcribe {
namespace {

// Changing one returned set of resources must not affect the next one handed out, so the test
// clears a member of the first and asks again.
TEST(FixedModelResolver, HandsOutCopies) {
  namespace fs = std::filesystem;
  const fs::path dir = "/models/x";
  FixedModelResolver resolver({dir / "config.yaml", dir / "am.mvn", dir / "model.onnx"},
                              OnnxModel{dir / "config.yaml", dir / "tokens.json", dir / "am.mvn", dir / "model.onnx",
                                        ContextualPaths{dir / "model_eb.onnx", dir / "seg_dict"}},
                              std::nullopt, dir / "campplus.onnx");
  auto first = resolver.asr_resources();
  ASSERT_TRUE(first.has_value());
  std::get<OnnxModel>(*first).contextual.reset();
  EXPECT_TRUE(std::get<OnnxModel>(*resolver.asr_resources()).contextual.has_value());
  // The arrow looks inside a successful result: having no punctuation model is an empty optional,
  // not an error.
  EXPECT_FALSE(resolver.punctuation_paths()->has_value());
  EXPECT_EQ(resolver.speaker_model_file()->value(), dir / "campplus.onnx");
  EXPECT_EQ(resolver.vad_paths()->model_path, dir / "model.onnx");
}

}  // namespace
}  // namespace brevo::transcribe
