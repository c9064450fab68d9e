/*
 * Pins down what the engine factories, the audio check and the option structs refuse, along with
 * the messages they give. The factory tests pass bare file names and use the error text to see how
 * far creation got. The option tests change one setting at a time, call validate directly and, for
 * the filter bank, check that create refuses the same values. The last test goes through
 * FsmnVad::load, where bad values from a config file or a caller have to come back as load errors.
 */
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/transcribe_core.h"

namespace brevo::transcribe {
namespace {

// Waits for the factory's future and hands back the error text, so refusals can be compared as
// plain strings. If an engine is created after all, the expectation fails and an empty string is
// returned, because error() may only be read when no engine is held.
std::string create_error(AsrEngineType type, ModelResources resources) {
  DefaultAsrEngineFactory factory;
  auto engine = factory.create(std::move(type), std::move(resources), false).get();
  EXPECT_FALSE(engine.has_value());
  return engine ? std::string() : engine.error().message;
}

TEST(AsrEngineFactory, RefusesCustomMismatchedAndNotYetBuiltKinds) {
  const ModelResources onnx = OnnxModel{"config.yaml", "tokens.json", "am.mvn", "model.onnx", std::nullopt};
  const ModelResources single = SingleFile{"model.gguf"};
  // The custom type is reported by its own name and not as a mismatch with the ONNX files.
  EXPECT_EQ(create_error(AsrEngineType::custom("whisper"), onnx),
            "DefaultAsrEngineFactory does not know custom ASR engine type: whisper");
  EXPECT_EQ(create_error(AsrEngineKind::TranscribeCpp, onnx), "ASR engine type and model resources do not match");
  EXPECT_EQ(create_error(AsrEngineKind::SenseVoice, single), "ASR engine type and model resources do not match");
  // Every ONNX kind with its own kind of files reaches its engine, which reads the configuration first.
  for (auto kind : {AsrEngineKind::ParaformerChinese, AsrEngineKind::ParaformerEnglish,
                    AsrEngineKind::ParaformerContextual, AsrEngineKind::SenseVoice}) {
    EXPECT_TRUE(create_error(kind, onnx).starts_with("读取 config.yaml 失败: ")) << display_name(kind);
  }
}

TEST(AsrEngineFactory, CatalogueNumbersMapToKinds) {
  EXPECT_EQ(asr_engine_kind_from_number(0), AsrEngineKind::ParaformerChinese);
  EXPECT_EQ(asr_engine_kind_from_number(3), AsrEngineKind::SenseVoice);
  EXPECT_EQ(asr_engine_kind_from_number(4), AsrEngineKind::TranscribeCpp);
  // 4 is the highest number with a kind, so 5 is the first one past the end and 255 is the largest
  // 8-bit value. Both must give no kind instead of being cast to one.
  EXPECT_FALSE(asr_engine_kind_from_number(5).has_value());
  EXPECT_FALSE(asr_engine_kind_from_number(255).has_value());
}

TEST(PunctuationEngineFactory, ReportsAMissingModelFile) {
  DefaultPunctuationEngineFactory punctuation;
  auto punc = punctuation.create({"config.yaml", "tokens.json", "model.onnx"}).get();
  ASSERT_FALSE(punc.has_value());
  // The test relies on none of the three names existing in the working directory. The message
  // names tokens.json, so a failure there is reported ahead of the other two files.
  EXPECT_TRUE(punc.error().message.starts_with("读取 tokens.json 失败: ")) << punc.error().message;
}

TEST(EngineAudio, OneModelFormatAndTheRefusalMessage) {
  EXPECT_EQ(speech_model_audio_spec(), (AudioSpec{16000, 1}));
  // Four interleaved samples over two channels are two frames, which is enough because the check
  // is about rate and channel count. Both differ here, and the message prints both specs in full.
  const auto stereo = *audio_buffer_from_interleaved(std::vector<float>(4), 44100, 2);
  auto refused = check_audio_spec("SenseVoiceEngine", speech_model_audio_spec(), stereo);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "SenseVoiceEngine expected audio spec AudioSpec { sample_rate: 16000, channels: 1 }, got AudioSpec { "
            "sample_rate: 44100, channels: 2 }");
  const auto mono = *audio_buffer_from_interleaved(std::vector<float>(4), 16000, 1);
  EXPECT_TRUE(check_audio_spec("SenseVoiceEngine", speech_model_audio_spec(), mono).has_value());
}

TEST(SpeakerDiarizationConfig, DefaultsValidateAndZeroSettingsAreRefused) {
  const SpeakerDiarizationConfig defaults;
  EXPECT_TRUE(defaults.validate().has_value());
  EXPECT_EQ(defaults.audio_spec(), (AudioSpec{16000, 1}));
  EXPECT_TRUE(FbankExtractor::create(defaults.fbank_options()).has_value());
  // A plain FbankOptions has a Hamming window, so fbank_options() has to set Povey itself.
  EXPECT_EQ(defaults.fbank_options().window, FbankWindow::Povey);
  EXPECT_NE(defaults.to_string().find("window_ms=1500, hop_ms=1000"), std::string::npos) << defaults.to_string();

  // Each case breaks one setting of an otherwise default config, so the message can only be due to
  // that setting. The lambdas capture nothing, which lets them convert to plain function pointers.
  struct Case {
    void (*change)(SpeakerDiarizationConfig&);
    const char* message;
  };
  const Case cases[] = {
      {[](SpeakerDiarizationConfig& c) { c.hop_ms = 0; },
       "speaker diarization window_ms and hop_ms must be greater than 0"},
      {[](SpeakerDiarizationConfig& c) { c.window_ms = 0; },
       "speaker diarization window_ms and hop_ms must be greater than 0"},
      {[](SpeakerDiarizationConfig& c) { c.fbank_bins = 0; }, "speaker diarization fbank_bins must be greater than 0"},
      {[](SpeakerDiarizationConfig& c) { c.sample_rate = 0; },
       "speaker diarization sample_rate must be greater than 0"},
  };
  for (const auto& c : cases) {
    // A fresh config for each case keeps the zero of one case out of the next.
    SpeakerDiarizationConfig config;
    c.change(config);
    ASSERT_FALSE(config.validate().has_value()) << c.message;
    EXPECT_EQ(config.validate().error(), c.message);
  }
}

// Each options struct refuses what its component cannot run with, and prints itself.
TEST(Options, ValidateAndPrint) {
  const FbankOptions fbank;
  EXPECT_TRUE(fbank.validate().has_value());
  EXPECT_EQ(fbank.to_string(), "FbankOptions(sample_rate=16000, n_mels=80, dither=0, window=Hamming)");
  // Fields that are not named keep their defaults. 99 Hz shows that the lowest rate lies above
  // zero; a 10 ms step at that rate is only 0.99 of a sample. Infinity is listed because it is not
  // negative, so a sign check alone would let it through.
  for (const FbankOptions& bad :
       {FbankOptions{.sample_rate = 0.0f}, FbankOptions{.sample_rate = 99.0f}, FbankOptions{.n_mels = 0},
        FbankOptions{.dither = -1.0f}, FbankOptions{.dither = std::numeric_limits<float>::infinity()}}) {
    EXPECT_FALSE(bad.validate().has_value()) << bad.to_string();
    // A caller who skips validate still cannot get an extractor with these values.
    EXPECT_FALSE(FbankExtractor::create(bad).has_value()) << bad.to_string();
  }

  EXPECT_EQ((LfrOptions{5, 1}).to_string(), "LfrOptions(lfr_m=5, lfr_n=1)");
  EXPECT_EQ((LfrOptions{5, 0}).validate().error(), "LFR lfr_m and lfr_n must be greater than 0, got lfr_m=5 lfr_n=0");
  EXPECT_FALSE((LfrOptions{0, 1}).validate().has_value());
  // The numbers in the message are the lengths of the two vectors, two shifts against one scale,
  // not their contents.
  EXPECT_EQ(FeatureProcessor::create({1, 2}, {1}, {5, 1}).error().message, "CMVN 参数维度不匹配: mean=2, var=1");

  EXPECT_EQ((ResamplerOptions{48000, 16000, 1, 0}).to_string(),
            "ResamplerOptions(input_rate=48000, output_rate=16000, channels=1, expected_input_frames=0)");

  EXPECT_TRUE(VadOptions{}.validate().has_value());
  EXPECT_NE(VadOptions{}.to_string().find("sil_pdf_ids=[0], speech_noise_thres=0.6"), std::string::npos);
  for (const VadOptions& bad :
       {VadOptions{.frame_ms = 0}, VadOptions{.window_size_ms = 5}, VadOptions{.sil_to_speech_ms = 300},
        VadOptions{.speech_to_sil_ms = 600}, VadOptions{.noise_frames = 0}}) {
    EXPECT_FALSE(bad.validate().has_value()) << bad.to_string();
  }

  EXPECT_EQ((onnx::SessionOptions{}).to_string(), "SessionOptions(intra_op_threads=default)");
  EXPECT_EQ((onnx::SessionOptions{-1}).validate().error(), "intra_op_threads must not be negative, got -1");
}

// A config.yaml whose LFR step is 0 used to divide by zero on the first chunk; it is refused
// at load now, before the model file is opened.
TEST(VadLoad, RefusesAFrontEndItCannotRun) {
  ASSERT_TRUE(testing::ensure_onnx_runtime());
  const auto stub = testing::stub_model_dir();
  testing::TempDir dir;
  // Both values go into the file name, so each case gets its own file: config160000.yaml for the
  // zero step and config01.yaml for the zero rate.
  auto config = [&](const std::string& fs, const std::string& lfr_n) {
    return dir.write("config" + fs + lfr_n + ".yaml",
                     fmt::format("frontend_conf:\n  fs: {}\n  window: hamming\n  n_mels: 80\n  frame_length: 25\n"
                                 "  frame_shift: 10\n  lfr_m: 5\n  lfr_n: {}\nmodel_conf:\n",
                                 fs, lfr_n));
  };
  // Only the config is wrong here; am.mvn and model.onnx come from the stub directory.
  auto zero_step = FsmnVad::load({config("16000", "0"), stub / "am.mvn", stub / "model.onnx"});
  ASSERT_FALSE(zero_step.has_value());
  EXPECT_EQ(zero_step.error().message, "LFR lfr_m and lfr_n must be greater than 0, got lfr_m=5 lfr_n=0");
  auto zero_rate = FsmnVad::load({config("0", "1"), stub / "am.mvn", stub / "model.onnx"});
  ASSERT_FALSE(zero_rate.has_value());
  // rfind starting at position 0 can only match at the beginning, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(zero_rate.error().message.rfind("VAD 前端配置无效: fbank sample_rate", 0), 0u) << zero_rate.error().message;
  // A negative thread count never reaches the runtime.
  auto threads = FsmnVad::load({stub / "config.yaml", stub / "am.mvn", stub / "model.onnx"}, {}, {-2});
  ASSERT_FALSE(threads.has_value());
  EXPECT_EQ(threads.error().message, "设置线程数失败: intra_op_threads must not be negative, got -2");
}

}  // namespace
}  // namespace brevo::transcribe
