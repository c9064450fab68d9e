/*
 * Checks how model settings are read from text and from files: the YAML model configuration, the
 * punctuation list and the am.mvn vectors, together with the copying of model path sets. The parse
 * functions take text and return either a value or a message, and the load functions add the
 * reading of the file and a prefix saying which of the two steps failed. Refused input is matched
 * on the message, in full or by a telling part, so changes to the wording show up here.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/resources/model_resources.h"

namespace brevo::transcribe {
namespace {

// A complete front end section apart from dither, which is left out so that its default can be
// tested. It ends with a newline, so a model_conf section can be appended directly.
constexpr const char* kFrontend = R"(frontend_conf:
  fs: 16000
  window: hamming
  n_mels: 80
  frame_length: 25
  frame_shift: 10
  lfr_m: 5
  lfr_n: 1
)";

std::string with_frontend(const std::string& model_conf) { return std::string(kFrontend) + model_conf; }

TEST(ModelConfig, DefaultsAndOptionalKeys) {
  auto c = parse_model_config(with_frontend("model_conf:\n  predictor_bias: 1\n"));
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->frontend_conf.fs, 16000u);
  EXPECT_FLOAT_EQ(c->frontend_conf.dither, 1.0f);
  EXPECT_EQ(c->model_conf.predictor_bias, 1);
  EXPECT_FALSE(c->model_conf.sil_pdf_ids.has_value());
  EXPECT_FALSE(c->model_conf.speech_noise_thres.has_value());

  // A section with nothing after its colon is accepted and leaves its optional values unset. An
  // explicit "~" in the same place is refused, as the table of refused documents shows.
  auto empty_model = parse_model_config(with_frontend("model_conf:\n"));
  ASSERT_TRUE(empty_model.has_value()) << empty_model.error();
  EXPECT_FALSE(empty_model->model_conf.predictor_bias.has_value());

  // For a single optional key, "~" and "null" both count as if the key were absent.
  auto nulls = parse_model_config(with_frontend("model_conf:\n  predictor_bias: ~\n  sil_pdf_ids: null\n"));
  ASSERT_TRUE(nulls.has_value()) << nulls.error();
  EXPECT_FALSE(nulls->model_conf.predictor_bias.has_value());
}

// Integers may be hexadecimal, binary or octal and may carry a plus sign: 0x3E80 is 16000,
// 0b1010000 is 80 and 0o31 is 25. Float fields also accept a whole number, an exponent or a
// missing leading zero.
TEST(ModelConfig, NumberForms) {
  const std::string text =
      "frontend_conf:\n  fs: 0x3E80\n  window: w\n  n_mels: +0b1010000\n  frame_length: 0o31\n"
      "  frame_shift: 10\n  lfr_m: 5\n  lfr_n: 1\n  dither: 1e-1\nmodel_conf:\n"
      "  sil_pdf_ids: [0, 2]\n  speech_noise_thres: .5\n  speech_2_noise_ratio: 2\n"
      "  predictor_bias: -3\n";
  auto c = parse_model_config(text);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->frontend_conf.fs, 16000u);
  EXPECT_EQ(c->frontend_conf.n_mels, 80u);
  EXPECT_EQ(c->frontend_conf.frame_length, 25u);
  EXPECT_FLOAT_EQ(c->frontend_conf.dither, 0.1f);
  EXPECT_EQ(c->model_conf.sil_pdf_ids, (std::vector<std::size_t>{0, 2}));
  EXPECT_FLOAT_EQ(*c->model_conf.speech_noise_thres, 0.5f);
  EXPECT_FLOAT_EQ(*c->model_conf.speech_2_noise_ratio, 2.0f);
  EXPECT_EQ(c->model_conf.predictor_bias, -3);
}

// Unknown keys are ignored both at the top level and inside a section, and the alias *b is
// replaced by the anchored 80.
TEST(ModelConfig, UnknownKeysAndAnchorsAreFine) {
  auto c = parse_model_config(std::string("encoder: FSMN\nencoder_conf: {a: 1}\nbase: &b 80\n") +
                              "frontend_conf:\n  fs: 16000\n  window: hamming\n  n_mels: *b\n  frame_length: 25\n"
                              "  frame_shift: 10\n  lfr_m: 5\n  lfr_n: 1\n  extra: [1, 2]\nmodel_conf: {}\n");
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->frontend_conf.n_mels, 80u);
}

TEST(ModelConfig, RefusedDocuments) {
  struct Case {
    std::string text;
    std::string fragment;
  };
  // The edited cases look up a position in kFrontend and use it in the joined text. This works
  // because the front end section comes first there; the 10 and 9 are the lengths of the replaced
  // pieces. 4294967296 is 2 to the power 32, one more than an unsigned 32-bit field can hold, and
  // a quoted number counts as a string.
  const std::vector<Case> cases{
      {"frontend_conf:\nmodel_conf:\n", "missing field `fs`"},
      {with_frontend("model_conf: ~\n"), "struct ModelConfig"},
      {std::string(kFrontend), "missing field `model_conf`"},
      {with_frontend("model_conf:\n").replace(std::string(kFrontend).find("n_mels: 80"), 10, "n_mels: -80"), "-80"},
      {with_frontend("model_conf:\n").replace(std::string(kFrontend).find("fs: 16000"), 9, "fs: 4294967296"), "u32"},
      {with_frontend("model_conf:\n").replace(std::string(kFrontend).find("fs: 16000"), 9, "fs: \"16000\""), "string"},
      {with_frontend("model_conf:\n  predictor_bias: 1\n  predictor_bias: 2\n"), "duplicate"},
      {with_frontend("model_conf: text\n"), "struct ModelConfig"},
      {"", "EOF"},
      {"frontend_conf: [1\n", "end of sequence flow not found"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_model_config(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_NE(parsed.error().find(c.fragment), std::string::npos) << parsed.error();
  }
}

TEST(ModelConfig, LoadReportsReadAndParseFailures) {
  testing::TempDir dir;
  auto missing = load_model_config(dir.path() / "config.yaml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "读取 config.yaml 失败: No such file or directory (os error 2)");
  auto bad = load_model_config(dir.write("config.yaml", "frontend_conf:\n"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().rfind("解析 config.yaml 失败: ", 0), 0u) << bad.error();
  // Bytes that are not UTF-8 count as a read failure, not a parse failure. The message says
  // config.yaml although the file is bin.yaml, so that name is fixed text.
  auto not_utf8 = load_model_config(dir.write("bin.yaml", "a: \xff\xfe\n"));
  EXPECT_EQ(not_utf8.error().rfind("读取 config.yaml 失败: ", 0), 0u);
}

TEST(ModelConfig, RealModelFilesCurrentAndLegacyLayout) {
  const auto dir = testing::shared_dir() / "models" / "fsmn-vad";
  // The model folder is optional, so the test is skipped where it is absent.
  if (!std::filesystem::exists(dir / "config.yaml")) GTEST_SKIP() << "no shared model folder";
  auto c = load_model_config(dir / "config.yaml");
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->frontend_conf.lfr_m, 5u);
  EXPECT_FLOAT_EQ(c->frontend_conf.dither, 0.0f);
  EXPECT_EQ(c->model_conf.sil_pdf_ids, (std::vector<std::size_t>{0}));
  auto legacy = load_model_config(dir / "vad-legacy.yaml");
  // The older layout is refused because it has no model_conf section, not read with defaults.
  ASSERT_FALSE(legacy.has_value());
  EXPECT_NE(legacy.error().find("missing field `model_conf`"), std::string::npos) << legacy.error();
}

TEST(PuncConfig, ReadsPunctuationList) {
  auto p = parse_punc_config("model_conf:\n  punc_list: [\"<unk>\", \"_\", \"，\", \"。\"]\n  other: 1\n");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->model_conf.punc_list.size(), 4u);
  // Unlike the optional model settings, the punctuation list is required, so an empty section is
  // an error.
  EXPECT_NE(parse_punc_config("model_conf:\n").error().find("missing field `punc_list`"), std::string::npos);
}

TEST(AmMvn, ParsesTwoVectorsAndReportsFormatErrors) {
  // The first block gives the means and the second the variances. Windows line ends and a plus
  // sign are accepted, other tags are passed over, and the third, empty block has no effect.
  auto ok = parse_am_mvn(
      "<AddShift> 3 3\r\n<LearnRateCoef> 0 [ -1 2.5 +3 ]\r\n<Rescale>\n"
      "<LearnRateCoef> 0 [ 0.5 1 2 ]\n<LearnRateCoef> 0 [ ]\n");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->first, (std::vector<float>{-1.0f, 2.5f, 3.0f}));
  EXPECT_EQ(ok->second, (std::vector<float>{0.5f, 1.0f, 2.0f}));

  struct Case {
    std::string text;
    std::string message;
  };
  // Apart from the first case, each text has two blocks, so the count check passes and the later
  // check is reached. In the fourth the closing bracket stands before the opening one, which is
  // told apart from a missing bracket.
  for (const auto& c : std::vector<Case>{
           {"<LearnRateCoef> 0 [ 1 ]\n", "am.mvn 格式错误：需要2个 LearnRateCoef 块，实际: 1"},
           {"<LearnRateCoef> 0 1 ]\n<LearnRateCoef> 0 [ 1 ]\n", "未找到 '[' "},
           {"<LearnRateCoef> 0 [ 1\n<LearnRateCoef> 0 [ 1 ]\n", "未找到 ']' "},
           {"<LearnRateCoef> ] 0 [ 1\n<LearnRateCoef> 0 [ 1 ]\n", "方括号位置错误"},
           {"<LearnRateCoef> 0 [ 1 2 ]\n<LearnRateCoef> 0 [ 1 ]\n", "CMVN 参数维度不匹配: mean=2, var=1"}}) {
    auto parsed = parse_am_mvn(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.message);
  }
  // Both blocks have two entries, so only the unreadable number can be the cause of the error.
  auto bad_number = parse_am_mvn("<LearnRateCoef> 0 [ 1 x2 ]\n<LearnRateCoef> 0 [ 1 2 ]\n");
  EXPECT_EQ(bad_number.error().rfind("解析数值失败: ", 0), 0u);

  testing::TempDir dir;
  auto missing = FeatureProcessor::load(dir.path() / "am.mvn", {5, 1});
  EXPECT_EQ(missing.error().message, "读取 am.mvn 失败: No such file or directory (os error 2)");
}

TEST(ModelResources, CloneKeepsEveryPathAndShape) {
  // Every path differs, so a part copied into the wrong place or dropped shows.
  const std::vector<ModelResources> shapes = {
      OnnxModel{"c.yaml", "t.json", "am.mvn", "m.onnx", std::nullopt},
      OnnxModel{"c", "t", "a", "m", ContextualPaths{"eb.onnx", std::nullopt}},
      OnnxModel{"c", "t", "a", "m", ContextualPaths{std::nullopt, "seg_dict"}},
      OnnxModel{"c", "t", "a", "m", ContextualPaths{"eb.onnx", "seg_dict"}},
      SingleFile{"model.gguf"},
  };
  for (const auto& original : shapes) {
    ModelResources source = original;
    ModelResources copy = model_resources_clone(source);
    EXPECT_EQ(copy, original);
    // Independent: changing the source afterwards leaves the copy as it was.
    std::visit([](auto& r) { r.model_path = "changed"; }, source);
    EXPECT_EQ(copy, original);
  }
}

}  // namespace
}  // namespace brevo::transcribe
