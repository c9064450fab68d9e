/*
 * Checks the punctuation engine's options and prints them for people to read.
 */
#include "transcribe_core/engines/ct_transformer/ct_transformer_config.h"

#include <fmt/format.h>

namespace brevo::transcribe {

std::expected<void, std::string> CtTransformerOptions::validate() const {
  if (intra_op_threads < 1)
    return std::unexpected(fmt::format("intra_op_threads must be at least 1, got {}", intra_op_threads));
  // The engine divides by batch_words to count its batches, so 0 must be stopped here. cache_limit
  // has no lower bound.
  if (batch_words < 1) return std::unexpected("batch_words must be at least 1");
  return {};
}

std::string CtTransformerOptions::to_string() const {
  return fmt::format("CtTransformerOptions(intra_op_threads={}, batch_words={}, cache_limit={})", intra_op_threads,
                     batch_words, cache_limit);
}

}  // namespace brevo::transcribe
