#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace brevo::transcribe {

// Token scores of one Paraformer run: [batch, positions, vocab], row-major.
struct TokenScores {
  std::size_t batch = 0;
  std::size_t positions = 0;
  std::size_t vocab = 0;
  std::vector<float> values;
};

// Turns Paraformer scores into text with the model's vocabulary: the best id per position
// (the last of equal maxima), ids 0 and 2 dropped, the count cut to what the model predicted
// minus the predictor bias, pieces joined by their word-start (U+2581) or "@@" markers.
// Immutable; shared by every call of its engine.
class TokenDecoder {
 public:
  // Errors: "读取 tokens.json 失败: …", "解析 tokens.json 失败: …".
  static std::expected<TokenDecoder, std::string> load(const std::filesystem::path& tokens_path,
                                                       std::int32_t predictor_bias);
  TokenDecoder(std::vector<std::string> tokens, std::int32_t predictor_bias);

  // Batch 0 of `scores` with the model's token count. The text may be empty or carry blanks at
  // either end.
  std::string decode(const TokenScores& scores, std::int64_t token_count) const;

  // The steps of decode, each usable on its own.
  static std::vector<std::uint32_t> best_ids(const TokenScores& scores);
  std::vector<std::uint32_t> kept_ids(const std::vector<std::uint32_t>& ids, std::int64_t token_count) const;
  static std::string join_pieces(const std::vector<std::string>& pieces);

  std::size_t vocab_size() const { return tokens_.size(); }
  std::int32_t predictor_bias() const { return predictor_bias_; }

 private:
  std::vector<std::string> tokens_;
  std::unordered_map<std::uint32_t, std::string> id_to_token_;
  std::int32_t predictor_bias_ = 0;
};

}  // namespace brevo::transcribe
