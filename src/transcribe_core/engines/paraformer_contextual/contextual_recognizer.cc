/*
 * Hands each buffer to recognize_paraformer along with the model's cached bias embedding. The work
 * is a deferred task, so nothing happens until the future is waited on, and it then runs on the
 * waiting thread.
 */
#include "transcribe_core/engines/paraformer_contextual/contextual_recognizer.h"

#include "transcribe_core/engines/engine_audio.h"

namespace brevo::transcribe {

AudioSpec ContextualParaformerRecognizer::expected_audio_spec() const { return speech_model_audio_spec(); }

std::future<RecognitionResult> ContextualParaformerRecognizer::recognize(const AudioBuffer& audio,
                                                                         std::string_view) const {
  // Only this and a reference to the audio are captured, so both must outlive the wait on the
  // future.
  return std::async(std::launch::deferred, [this, &audio]() -> RecognitionResult {
    constexpr std::string_view kName = "ParaformerContextualEngine";
    // The format and empty checks come before the embedding is copied.
    if (audio.spec() != speech_model_audio_spec() || audio.samples.empty()) {
      return recognize_paraformer(kName, model_->parts(), model_->session(), model_->executor(), audio, std::nullopt);
    }
    return recognize_paraformer(kName, model_->parts(), model_->session(), model_->executor(), audio,
                                model_->bias_embed_input());
  });
}

}  // namespace brevo::transcribe
