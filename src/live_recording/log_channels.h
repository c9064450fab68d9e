/*
 * Gives each part of live recording its own channel under one shared prefix, so log lines can be
 * told apart by source; inline constexpr lets several source files include these definitions
 * without clashing.
 */
#pragma once

#include "base/log/log.h"

// The log channels of the live-recording module.
namespace brevo::live_recording::logs {

inline constexpr log::Channel kBoard{"velmorante_lib::live_recording::board"};
inline constexpr log::Channel kRecorder{"velmorante_lib::live_recording::recorder"};
inline constexpr log::Channel kAudioWindow{"velmorante_lib::live_recording::audio_window"};
inline constexpr log::Channel kRecognizer{"velmorante_lib::live_recording::recognizer"};
inline constexpr log::Channel kSession{"velmorante_lib::live_recording::session"};
inline constexpr log::Channel kCommands{"velmorante_lib::live_recording::commands"};

}  // namespace brevo::live_recording::logs
