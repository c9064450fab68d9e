#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// The three files a punctuation model is built from.
struct PunctuationModelPaths {
  std::filesystem::path config_path;  // config.yaml (its model_conf.punc_list)
  std::filesystem::path tokens_path;  // tokens.json
  std::filesystem::path model_path;   // model_quant.onnx, or model.onnx when absent

  bool operator==(const PunctuationModelPaths&) const = default;
};

// Puts punctuation into recognised text. Immutable and shared between tasks.
class PunctuationEngine {
 public:
  virtual ~PunctuationEngine() = default;
  // The punctuated text (a new string). The future borrows the engine and the text.
  virtual std::future<std::expected<std::string, SpeechError>> punctuate(std::string_view text) const = 0;
};

using SharedPunctuationEngine = std::shared_ptr<const PunctuationEngine>;

class PunctuationEngineFactory {
 public:
  virtual ~PunctuationEngineFactory() = default;
  // The model is loaded on the thread that waits on the future.
  virtual std::future<std::expected<SharedPunctuationEngine, SpeechError>> create(PunctuationModelPaths paths) = 0;
};

}  // namespace brevo::transcribe
