/*
 * Offers the model's timed tokens either as they are or joined into one text. Both calls go
 * through timed, which refuses a wrong audio format before the model sees it. The futures are
 * deferred, so the work runs on the thread that waits, and the recogniser and the audio must live
 * until then.
 */
#include "transcribe_core/engines/sense_voice/sense_voice_recognizer.h"

#include "transcribe_core/engines/engine_audio.h"
#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

AudioSpec SenseVoiceRecognizer::expected_audio_spec() const { return speech_model_audio_spec(); }

TimedRecognitionResult SenseVoiceRecognizer::timed(const AudioBuffer& audio, std::string_view language) const {
  if (auto ok = check_audio_spec("SenseVoiceEngine", speech_model_audio_spec(), audio); !ok) {
    return std::unexpected(ok.error());
  }
  return model_->recognize_timed(audio, language);
}

std::future<TimedRecognitionResult> SenseVoiceRecognizer::recognize_timed(const AudioBuffer& audio,
                                                                          std::string_view language) const {
  // The language is copied because the caller's view may be gone by the time the task runs.
  return std::async(std::launch::deferred,
                    [this, &audio, language = std::string(language)] { return timed(audio, language); });
}

std::future<RecognitionResult> SenseVoiceRecognizer::recognize(const AudioBuffer& audio,
                                                               std::string_view language) const {
  return std::async(std::launch::deferred, [this, &audio, language = std::string(language)]() -> RecognitionResult {
    auto tokens = timed(audio, language);
    if (!tokens) return std::unexpected(tokens.error());
    std::string text;
    // Word starts already carry their space, so plain joining is enough: " he", "llo", " you"
    // becomes "hello you" once trimmed.
    for (const auto& t : *tokens) text += t.text;
    return std::string(text::trim(text));
  });
}

}  // namespace brevo::transcribe
