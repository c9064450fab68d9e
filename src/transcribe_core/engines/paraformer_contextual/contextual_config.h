#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brevo::transcribe {

// How the contextual Paraformer is set up beyond its model files.
struct ContextualOptions {
  float dither = 1.0f;                  // fbank dither; tests set 0
  std::optional<int> intra_op_threads;  // main model; unset: physical cores, at most 4
  int hotword_encoder_threads = 1;
  // Hot words kept with the model. Recognition always sends the cached all-zero bias embedding:
  // nothing computes an embedding from them.
  std::vector<std::string> hotwords;

  // Refuses a negative or non-finite dither and thread counts below 1.
  std::expected<void, std::string> validate() const;
  // "ContextualOptions(dither=1, intra_op_threads=auto, hotword_encoder_threads=1)"
  std::string to_string() const;
};

// The width of one bias-embedding row.
inline constexpr std::size_t kBiasEmbedWidth = 512;

}  // namespace brevo::transcribe
