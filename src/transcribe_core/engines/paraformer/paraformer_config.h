#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevo::transcribe {

enum class ParaformerLanguage { Chinese, English };

// How a Paraformer recogniser is set up beyond its model files.
struct ParaformerOptions {
  ParaformerLanguage language = ParaformerLanguage::Chinese;
  // Fbank dither of the recogniser (the model configuration's own value is not used); tests
  // set 0 for repeatable features.
  float dither = 1.0f;
  // Intra-operation threads; unset: the physical cores, at most 4.
  std::optional<int> intra_op_threads;

  // Refuses a negative or non-finite dither and a thread count below 1.
  std::expected<void, std::string> validate() const;
  // "ParaformerOptions(language=Chinese, dither=1, intra_op_threads=auto)"
  std::string to_string() const;
  // "ParaformerChineseEngine" / "ParaformerEnglishEngine": the name in audio-format messages.
  std::string_view engine_name() const;
};

}  // namespace brevo::transcribe
