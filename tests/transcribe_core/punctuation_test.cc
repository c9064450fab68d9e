/*
 * Follows text through punctuation: it is split into words, a stub ONNX model predicts a mark for
 * each word, sentence ends are looked for, and the words are joined again with their marks. The
 * PunctuationTest cases load engines through the factory, apart from one check on the model class,
 * and need the ONNX runtime that SetUp asserts. The PunctuationText cases call the text functions
 * directly with a small map of marks and need no model.
 */
#include <gtest/gtest.h>

#include "base/core/runtime.h"
#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"
#include "transcribe_core/engines/ct_transformer/punctuation_text.h"
#include "transcribe_core/engines/engine_factory.h"

namespace brevo::transcribe {
namespace {

namespace fs = std::filesystem;

PunctuationModelPaths stub_paths(const std::string& model = "model_quant.onnx") {
  const fs::path dir = testing::asr_stub_dir() / "punctuation";
  return {dir / "config.yaml", dir / "tokens.json", dir / model};
}

// Ids 0 and 1 put nothing after a word. Ids 3 and 4 end a sentence, while 2 and 5 are replaced by
// the end mark when they come last.
const PuncMap kMarks{{0, "<unk>"}, {1, "_"}, {2, "，"}, {3, "。"}, {4, "？"}, {5, "、"}};

class PunctuationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::ensure_onnx_runtime()); }
  // A failed load returns a null pointer, which tests assert before use. The executor works on
  // runtime_, a fixture member, so it outlives an engine held in a test body.
  SharedPunctuationEngine load(const std::string& model = "model_quant.onnx") {
    auto engine = DefaultPunctuationEngineFactory(onnx::blocking_executor(runtime_)).create(stub_paths(model)).get();
    EXPECT_TRUE(engine.has_value()) << engine.error().message;
    return engine.value_or(nullptr);
  }
  // An error is turned into text, so a failed call shows its message in the comparison.
  static std::string punctuate(const PunctuationEngine& engine, std::string_view text) {
    auto result = engine.punctuate(text).get();
    return result ? *result : "error: " + result.error().message;
  }
  Runtime runtime_{1, 2};
};

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(PunctuationTest, PunctuatesWithTheModelsMarks) {
  auto engine = load();
  ASSERT_TRUE(engine);
  EXPECT_EQ(punctuate(*engine, "你 好 世 界"), "你好，世界。");
  EXPECT_EQ(punctuate(*engine, "hello world"), "hello world？");
  EXPECT_EQ(punctuate(*engine, "我 love 你"), "我love你。");
  EXPECT_EQ(punctuate(*engine, "好"), "好。");  // a final comma becomes the end mark
  EXPECT_EQ(punctuate(*engine, "吗"), "吗。");  // so does a final 、
  // Empty or blank text comes back unchanged, without an end mark.
  EXPECT_EQ(punctuate(*engine, ""), "");
  EXPECT_EQ(punctuate(*engine, " \n "), " \n ");
  // Several batches with sentences carried over lose nothing.
  EXPECT_EQ(punctuate(*engine, repeat("你 好 世 界 ", 11)), repeat("你好，世界。", 11));
  // No sentence end at all: words pile up in the cache until the last batch.
  EXPECT_EQ(punctuate(*engine, repeat("好 ", 230)), repeat("好，", 229) + "好。");
}

TEST_F(PunctuationTest, AMismatchedPredictionCountKeepsEveryWord) {
  auto engine = load("model_short.onnx");
  ASSERT_TRUE(engine);
  EXPECT_EQ(punctuate(*engine, "你 好 世 界"), "你好世界。");
  // The 44 words end in a single mark, so the end mark is added once for the whole call and not
  // for each batch.
  EXPECT_EQ(punctuate(*engine, repeat("你 好 世 界 ", 11)), repeat("你好世界", 11) + "。");
}

TEST_F(PunctuationTest, LoadErrorsAndUnknownWords) {
  DefaultPunctuationEngineFactory factory;
  auto missing = stub_paths("absent.onnx");
  auto refused = factory.create(missing).get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "标点模型文件不存在: " + missing.model_path.string());
  auto no_config = stub_paths();
  no_config.config_path = no_config.config_path.parent_path() / "absent.yaml";
  EXPECT_TRUE(factory.create(no_config).get().error().message.starts_with("读取 config.yaml 失败: "));

  testing::TempDir dir;
  // Ids are positions in the token list. A word that is not listed gets the id of "<unk>", else
  // that of "unk", else 0; the first list has both, and "<unk>" at 1 wins.
  for (auto [tokens, unk] : std::vector<std::pair<std::string, std::int32_t>>{
           {R"(["a", "<unk>", "unk"])", 1}, {R"(["a", "b", "unk"])", 2}, {R"(["a", "b"])", 0}}) {
    auto paths = stub_paths();
    paths.tokens_path = dir.write("tokens.json", tokens);
    auto model = CtTransformerModel::load(paths);
    ASSERT_TRUE(model.has_value()) << model.error();
    EXPECT_EQ((*model)->word_ids({{"zz", false}, {"a", true}}), (std::vector<std::int32_t>{unk, 0})) << tokens;
  }
}

TEST(PunctuationText, TokenizeSplitsAsciiRunsAndOtherCharacters) {
  // The flag says that white space came before the word, but it stays false for the first word
  // even after leading spaces. A non-ASCII letter stands alone, so "café" becomes two words.
  EXPECT_EQ(tokenize_for_punctuation("你好 世界"),
            (std::vector<PuncWord>{{"你", false}, {"好", false}, {"世", true}, {"界", false}}));
  EXPECT_EQ(tokenize_for_punctuation("  2024年 café\u3000ok "),
            (std::vector<PuncWord>{{"2024", false}, {"年", false}, {"caf", true}, {"é", false}, {"ok", true}}));
  EXPECT_TRUE(tokenize_for_punctuation(" \t\n").empty());
}

TEST(PunctuationText, JoinKeepsSpacesOnlyBetweenSpacingCharacters) {
  const std::vector<PuncWord> words{{"hello", false}, {"world", true}, {"你", true}, {"한국", true}, {"어", true}};
  // There are four ids for five words, and the word without one gets no mark. The space before
  // "한국" is dropped because "你" is not written with spaces, while the one between the two Korean
  // words stays.
  EXPECT_EQ(join_punctuated_words(words, {1, 2, 0, 1}, kMarks), "hello world，你한국 어");
  EXPECT_EQ(join_punctuated_words({{"a", false}}, {}, kMarks), "a");
}

TEST(PunctuationText, SentenceBoundaries) {
  struct Case {
    std::size_t words;
    std::vector<std::size_t> ids;
    std::optional<std::size_t> cut;
  };
  // The word count is separate from the id list, so the 200-word limit can be tested with only six
  // ids.
  const std::vector<Case> cases{
      {3, {3, 3, 3}, std::nullopt},             // fewer than four
      {4, {3, 3, 1, 3}, std::nullopt},          // positions 0, 1 and n−1 never count
      {4, {1, 1, 3, 1}, 2},                     // "。" at n−2
      {6, {1, 1, 4, 1, 2, 1}, 2},               // "？" counts too; a later comma does not
      {201, {1, 1, 2, 1, 2, 1}, 4},             // over the limit: the last comma
      {200, {1, 1, 2, 1, 2, 1}, std::nullopt},  // at the limit: none
  };
  for (const auto& c : cases) EXPECT_EQ(find_sentence_boundary(c.words, c.ids, kMarks, 200), c.cut);
}

TEST(PunctuationText, EndMarks) {
  EXPECT_EQ(end_mark_id(kMarks), 3u);
  // Without "。" in the map the end mark id falls back to 3.
  EXPECT_EQ(end_mark_id({{0, "_"}, {1, "，"}}), 3u);
  EXPECT_EQ(append_end_mark("", 3, kMarks), "");
  EXPECT_EQ(append_end_mark("好，", 3, kMarks), "好。");
  EXPECT_EQ(append_end_mark("好、", 3, kMarks), "好。");
  EXPECT_EQ(append_end_mark("好？", 3, kMarks), "好？");
  // An ASCII full stop does not count as an end mark, so another is added.
  EXPECT_EQ(append_end_mark("end.", 3, kMarks), "end.。");
  EXPECT_EQ(append_end_mark("好", 3, {{0, "_"}}), "好。");  // the id is not in the map
  EXPECT_EQ(append_end_mark("好", 3, {{3, "！"}}), "好！");
}

TEST(PunctuationText, PassthroughReturnsTheText) {
  PassthroughPunctuationEngine engine;
  EXPECT_EQ(engine.punctuate(" a b ").get().value(), " a b ");
}

}  // namespace
}  // namespace brevo::transcribe
