/*
 * Checks the way from a score matrix to text: the best id of each row, the filter for special ids
 * and the token count, the lookup in the vocabulary and the joining of the pieces. Each step has
 * its own test before decode runs them together, and the last test covers loading the vocabulary
 * from JSON.
 */
#include <gtest/gtest.h>

#include "tests/transcribe_core/test_support.h"
#include "transcribe_core/decoding/token_decoder.h"
#include "transcribe_core/decoding/vocab_json.h"

namespace brevo::transcribe {
namespace {

// Scores [1, N, V] whose best entry in row i is ids[i].
TokenScores scores_for(const std::vector<std::uint32_t>& ids, std::size_t vocab) {
  TokenScores s{1, ids.size(), vocab, std::vector<float>(ids.size() * vocab, 0.0f)};
  // Rows lie one after another, so every id must be below vocab or the mark would land in the next
  // row.
  for (std::size_t i = 0; i < ids.size(); ++i) s.values[i * vocab + ids[i]] = 1.0f;
  return s;
}

std::vector<std::string> numbered_vocab(std::size_t n) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back("t" + std::to_string(i));
  return v;
}

TEST(TokenDecoder, KeepsTheCountMinusTheBiasSkippingSpecialIds) {
  struct Case {
    std::int64_t count;
    std::int32_t bias;
    std::vector<std::uint32_t> kept;
  };
  const std::vector<std::uint32_t> ids{5, 0, 7, 2, 9};
  // Ids 0 and 2 are skipped first, leaving 5, 7 and 9, and the count then limits what remains: 3 -
  // 1 = 2 keeps 5 and 7. A result of zero or below, as in 0 - 1, keeps nothing. A negative bias
  // adds nothing: with -3 the count of 2 still keeps two ids.
  const std::vector<Case> cases{
      {4, 1, {5, 7, 9}}, {3, 1, {5, 7}},      {1, 1, {}},         {0, 1, {}},
      {2, -3, {5, 7}},   {100, 0, {5, 7, 9}}, {-1, 0, {5, 7, 9}},  // a negative count read as unsigned keeps everything
  };
  for (const auto& c : cases) {
    TokenDecoder decoder(numbered_vocab(10), c.bias);
    EXPECT_EQ(decoder.kept_ids(ids, c.count), c.kept) << "count " << c.count << " bias " << c.bias;
  }
  TokenDecoder decoder(numbered_vocab(10), 0);
  EXPECT_TRUE(decoder.kept_ids({}, 5).empty());
}

TEST(TokenDecoder, BestIdIsTheLastOfEqualMaxima) {
  TokenScores s{1, 3, 10, std::vector<float>(30, 0.0f)};
  s.values[3] = 2.0f;
  s.values[8] = 2.0f;                                             // row 0: tie at 3 and 8
  s.values[10 + 4] = 1.0f;                                        // row 1: 4
  for (std::size_t v = 0; v < 10; ++v) s.values[20 + v] = -1.0f;  // row 2: all equal, the last wins
  EXPECT_EQ(TokenDecoder::best_ids(s), (std::vector<std::uint32_t>{8, 4, 9}));
  // With a vocabulary of one entry every row yields id 0, whatever its score.
  EXPECT_EQ(TokenDecoder::best_ids({1, 2, 1, {5.0f, 6.0f}}), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_TRUE(TokenDecoder::best_ids({0, 0, 4, {}}).empty());
}

TEST(TokenDecoder, JoinsPiecesByTheirMarkers) {
  const std::string ws = "\xE2\x96\x81";
  struct Case {
    std::vector<std::string> pieces;
    std::string text;
  };
  // Without the word marker, pieces are separated by spaces, and a trailing @@ glues a piece to
  // the next one and disappears even at the end. With it, pieces are joined directly and each
  // marker turns into a space. A single @ is ordinary text.
  const std::vector<Case> cases{
      {{"你", "好"}, "你 好"},
      {{"hel@@", "lo", "world"}, "hello world"},
      {{"hello", "wor@@"}, "hello wor"},
      {{ws + "hello", ws + "world"}, " hello world"},
      {{ws + "hello", "wor", "ld"}, " helloworld"},  // one marker switches every piece to marker joining
      {{"@@"}, ""},
      {{"@"}, "@"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenDecoder::join_pieces(c.pieces), c.text);
}

TEST(TokenDecoder, DecodesAndDropsIdsOutsideTheVocabulary) {
  TokenDecoder decoder({"<blank>", "<s>", "</s>", "你", "好"}, 1);
  // The best ids are 3, 0, 4 and 2. Dropping 0 and 2 leaves two ids, and the count of 3 minus the
  // bias of 1 keeps both.
  EXPECT_EQ(decoder.decode(scores_for({3, 0, 4, 2}, 5), 3), "你 好");
  std::vector<std::string> vocab = numbered_vocab(10020);
  vocab[5] = "x";
  TokenDecoder large(vocab, 0);
  // The rows are one entry wider than the vocabulary, whose last id is 10019, so that the model
  // can pick an id without a piece.
  TokenScores s{1, 2, 10021, std::vector<float>(2 * 10021, 0.0f)};
  s.values[10020] = 1.0f;      // row 0: id 10020, beyond the vocabulary
  s.values[10021 + 5] = 1.0f;  // row 1: id 5
  EXPECT_EQ(large.decode(s, 2), "x");
}

TEST(TokenDecoder, LoadErrors) {
  testing::TempDir dir;
  // This must run before the first write, while the folder has no tokens.json.
  auto missing = TokenDecoder::load(dir.path() / "tokens.json", 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("读取 tokens.json 失败: ")) << missing.error();
  // The three texts are an object instead of an array, an array with a number in it, and a valid
  // array followed by extra text.
  for (const char* text : {R"({"a": 1})", R"(["a", 1])", R"(["a"] x)"}) {
    auto bad = TokenDecoder::load(dir.write("tokens.json", text), 0);
    ASSERT_FALSE(bad.has_value()) << text;
    EXPECT_TRUE(bad.error().starts_with("解析 tokens.json 失败: ")) << bad.error();
  }
  // Spaces around the array are accepted, and an empty vocabulary is a valid result, not an error.
  auto empty = TokenDecoder::load(dir.write("tokens.json", " [] \n"), 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->vocab_size(), 0u);
}

}  // namespace
}  // namespace brevo::transcribe
