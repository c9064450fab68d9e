#pragma once

#include <expected>
#include <string_view>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// 16000 Hz, 1 channel: the format every speech model of this program takes, whatever its
// configuration file says. Engines answer expected_audio_spec() with this one value.
AudioSpec speech_model_audio_spec();

// Refuses audio in another format than `expected`, naming the engine: "SenseVoiceEngine
// expected audio spec AudioSpec { sample_rate: 16000, channels: 1 }, got AudioSpec { … }".
std::expected<void, SpeechError> check_audio_spec(std::string_view engine_name, AudioSpec expected,
                                                  const AudioBuffer& audio);

}  // namespace brevo::transcribe
