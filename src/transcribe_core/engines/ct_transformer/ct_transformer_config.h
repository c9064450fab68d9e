#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace brevo::transcribe {

// How the CT-Transformer punctuation engine is set up beyond its model files.
struct CtTransformerOptions {
  int intra_op_threads = 2;
  std::size_t batch_words = 20;   // new words per model run
  std::size_t cache_limit = 200;  // words carried over before a comma may force a cut

  // Refuses a thread count or batch size below 1.
  std::expected<void, std::string> validate() const;
  // "CtTransformerOptions(intra_op_threads=2, batch_words=20, cache_limit=200)"
  std::string to_string() const;
};

}  // namespace brevo::transcribe
