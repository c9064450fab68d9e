#pragma once

#include "base/log/log.h"

// The log channels of the task service, declared once: every line it writes goes through one.
namespace brevo::task::logs {

inline constexpr log::Channel kService{"velmorante_lib::task::task_service"};
inline constexpr log::Channel kCommands{"velmorante_lib::task::task_commands"};
inline constexpr log::Channel kError{"velmorante_lib::task::error"};
inline constexpr log::Channel kMediaFiles{"velmorante_lib::task::media_files"};
inline constexpr log::Channel kWorker{"velmorante_lib::task::transcription_worker"};
inline constexpr log::Channel kTranscription{"velmorante_lib::task::transcription_service"};
// The stage lines of a run carry the speech core's target, where its own stage lines go.
inline constexpr log::Channel kStages{"velmorante_lib::transcribe_core"};

}  // namespace brevo::task::logs
