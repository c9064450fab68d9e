#pragma once

#include <memory>

#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/sense_voice/sense_voice_model.h"

namespace brevo::transcribe {

// The SenseVoice recogniser: at most 400000 samples per call, tokens with their times, never
// needs a reload.
class SenseVoiceRecognizer final : public TimedAsrEngine {
 public:
  explicit SenseVoiceRecognizer(std::shared_ptr<const SenseVoiceModel> model) : model_(std::move(model)) {}

  AsrEngineType engine_type() const override { return AsrEngineKind::SenseVoice; }
  AudioSpec expected_audio_spec() const override;
  std::optional<std::size_t> max_input_samples() const override { return kSenseVoiceMaxSamples; }
  bool needs_reload() const override { return false; }
  // The tokens' texts joined and trimmed; may be empty.
  std::future<RecognitionResult> recognize(const AudioBuffer& audio, std::string_view language) const override;
  std::future<TimedRecognitionResult> recognize_timed(const AudioBuffer& audio,
                                                      std::string_view language) const override;

 private:
  TimedRecognitionResult timed(const AudioBuffer& audio, std::string_view language) const;
  std::shared_ptr<const SenseVoiceModel> model_;
};

}  // namespace brevo::transcribe
