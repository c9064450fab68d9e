#pragma once

#include <memory>

#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/paraformer/paraformer_model.h"

namespace brevo::transcribe {

// The Chinese or English Paraformer recogniser. The language argument is not consulted: the
// model knows one language. No input limit; never needs a reload.
class ParaformerRecognizer final : public AsrEngine {
 public:
  explicit ParaformerRecognizer(std::shared_ptr<const ParaformerModel> model) : model_(std::move(model)) {}

  AsrEngineType engine_type() const override;
  AudioSpec expected_audio_spec() const override;
  std::optional<std::size_t> max_input_samples() const override { return std::nullopt; }
  bool needs_reload() const override { return false; }
  std::future<RecognitionResult> recognize(const AudioBuffer& audio, std::string_view language) const override;

 private:
  std::shared_ptr<const ParaformerModel> model_;
};

}  // namespace brevo::transcribe
