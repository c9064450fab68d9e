/*
 * Adapts a loaded model to the recogniser interface: each call passes the model's parts, session
 * and executor to `recognize_paraformer`, with no bias embedding.
 */
#include "transcribe_core/engines/paraformer/paraformer_recognizer.h"

#include "transcribe_core/engines/engine_audio.h"

namespace brevo::transcribe {

AsrEngineType ParaformerRecognizer::engine_type() const {
  return model_->options().language == ParaformerLanguage::Chinese ? AsrEngineKind::ParaformerChinese
                                                                   : AsrEngineKind::ParaformerEnglish;
}

AudioSpec ParaformerRecognizer::expected_audio_spec() const { return speech_model_audio_spec(); }

std::future<RecognitionResult> ParaformerRecognizer::recognize(const AudioBuffer& audio, std::string_view) const {
  // Deferred: nothing runs until the future is waited on, and then on the waiting thread. The
  // recogniser and the audio are captured by pointer and reference, so both must outlive that
  // wait.
  return std::async(std::launch::deferred, [this, &audio]() -> RecognitionResult {
    return recognize_paraformer(model_->options().engine_name(), model_->parts(), model_->session(), model_->executor(),
                                audio, std::nullopt);
  });
}

}  // namespace brevo::transcribe
