/*
 * Defines the one audio format the speech models take and the check that compares a buffer with
 * it.
 */
#include "transcribe_core/engines/engine_audio.h"

#include <fmt/format.h>

namespace brevo::transcribe {

AudioSpec speech_model_audio_spec() { return AudioSpec{16000, 1}; }

std::expected<void, SpeechError> check_audio_spec(std::string_view engine_name, AudioSpec expected,
                                                  const AudioBuffer& audio) {
  // Rate and channel count must both match; nothing is resampled or mixed down here.
  if (audio.spec() == expected) return {};
  return std::unexpected(SpeechError::general(fmt::format("{} expected audio spec {}, got {}", engine_name,
                                                          debug_string(expected), debug_string(audio.spec()))));
}

}  // namespace brevo::transcribe
