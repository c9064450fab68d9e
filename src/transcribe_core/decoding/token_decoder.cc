/*
 * Turns a table of token scores into text: decode() picks the best id at each position, drops the
 * ids 0 and 2 and limits the count, then joins the pieces found in the vocabulary. The vocabulary
 * is read once by load() and stays unchanged while decoding. How pieces are joined depends on the
 * marks found in them, not on a setting.
 */
#include "transcribe_core/decoding/token_decoder.h"

#include <algorithm>

#include "transcribe_core/decoding/vocab_json.h"

namespace brevo::transcribe {

namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";  // U+2581
constexpr std::string_view kGlue = "@@";

}  // namespace

std::expected<TokenDecoder, std::string> TokenDecoder::load(const std::filesystem::path& tokens_path,
                                                            std::int32_t predictor_bias) {
  auto tokens = load_vocab_json(tokens_path);
  if (!tokens) return std::unexpected(tokens.error());
  return TokenDecoder(std::move(*tokens), predictor_bias);
}

TokenDecoder::TokenDecoder(std::vector<std::string> tokens, std::int32_t predictor_bias)
    : tokens_(std::move(tokens)), predictor_bias_(predictor_bias) {
  id_to_token_.reserve(tokens_.size());
  // A token's index in the list is its id, and best_ids() returns column numbers of the score
  // table, so both must use the same order.
  for (std::size_t i = 0; i < tokens_.size(); ++i) id_to_token_.emplace(static_cast<std::uint32_t>(i), tokens_[i]);
}

std::vector<std::uint32_t> TokenDecoder::best_ids(const TokenScores& scores) {
  std::vector<std::uint32_t> ids;
  if (scores.batch == 0) return ids;
  ids.reserve(scores.positions);
  for (std::size_t p = 0; p < scores.positions; ++p) {
    // Row p starts at p * vocab, so values must hold at least positions * vocab floats. Nothing
    // beyond those is read, whatever the batch size.
    const float* row = scores.values.data() + p * scores.vocab;
    std::uint32_t best = 0;
    if (scores.vocab > 1) {
      for (std::size_t v = 1; v < scores.vocab; ++v) {
        if (row[v] >= row[best]) best = static_cast<std::uint32_t>(v);  // the last of equal maxima
      }
    }
    ids.push_back(best);
  }
  return ids;
}

std::vector<std::uint32_t> TokenDecoder::kept_ids(const std::vector<std::uint32_t>& ids,
                                                  std::int64_t token_count) const {
  std::vector<std::uint32_t> kept;
  // A bias of zero or below takes nothing off the count.
  const std::uint64_t bias = predictor_bias_ > 0 ? static_cast<std::uint64_t>(predictor_bias_) : 0;
  const auto count = static_cast<std::uint64_t>(token_count);
  if (ids.empty() || count <= bias) return kept;
  const std::uint64_t wanted = count - bias;
  for (std::uint32_t id : ids) {
    // Skipped ids do not use up the limit. With a count of 3 and a bias of 1, two are wanted, and
    // 5, 0, 7, 2, 9 gives 5, 7.
    if (kept.size() >= wanted) break;
    if (id == 0 || id == 2) continue;
    kept.push_back(id);
  }
  return kept;
}

std::string TokenDecoder::join_pieces(const std::vector<std::string>& pieces) {
  std::string text;
  // One mark in any piece selects the first style for the whole list.
  const bool word_starts = std::any_of(pieces.begin(), pieces.end(),
                                       [](const std::string& p) { return p.find(kWordStart) != std::string::npos; });
  if (word_starts) {
    for (const auto& piece : pieces) {
      for (std::size_t i = 0; i < piece.size();) {
        // Each mark becomes a space, even at the start: "▁hel", "lo", "▁you" gives " hello you".
        // Other bytes are copied one by one, so multi-byte characters stay whole.
        if (piece.compare(i, kWordStart.size(), kWordStart) == 0) {
          text.push_back(' ');
          i += kWordStart.size();
        } else {
          text.push_back(piece[i++]);
        }
      }
    }
    return text;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    // A trailing "@@" joins a piece to the next one: "hel@@", "lo", "you" gives "hello you".
    if (piece.size() >= 2 && piece.ends_with(kGlue)) {
      text.append(piece, 0, piece.size() - 2);
    } else {
      text += piece;
      if (i + 1 < pieces.size()) text.push_back(' ');
    }
  }
  return text;
}

std::string TokenDecoder::decode(const TokenScores& scores, std::int64_t token_count) const {
  const auto ids = best_ids(scores);
  const auto kept = kept_ids(ids, token_count);
  std::vector<std::string> pieces;
  pieces.reserve(kept.size());
  for (std::uint32_t id : kept) {
    // An id without a vocabulary entry is left out and raises no error.
    if (auto it = id_to_token_.find(id); it != id_to_token_.end()) pieces.push_back(it->second);
  }
  std::string text = join_pieces(pieces);
  return text;
}

}  // namespace brevo::transcribe
