#pragma once

#include <memory>

#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/paraformer_contextual/contextual_model.h"

namespace brevo::transcribe {

// The contextual Chinese Paraformer: each call sends the cached bias embedding. The language
// argument is not consulted; no input limit; never needs a reload.
class ContextualParaformerRecognizer final : public AsrEngine {
 public:
  explicit ContextualParaformerRecognizer(std::shared_ptr<const ContextualParaformerModel> model)
      : model_(std::move(model)) {}

  AsrEngineType engine_type() const override { return AsrEngineKind::ParaformerContextual; }
  AudioSpec expected_audio_spec() const override;
  std::optional<std::size_t> max_input_samples() const override { return std::nullopt; }
  bool needs_reload() const override { return false; }
  std::future<RecognitionResult> recognize(const AudioBuffer& audio, std::string_view language) const override;

 private:
  std::shared_ptr<const ContextualParaformerModel> model_;
};

}  // namespace brevo::transcribe
