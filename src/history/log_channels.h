#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::history::logs {

inline constexpr log::Channel kRepository{"velmorante_lib::history::repository"};
inline constexpr log::Channel kCommands{"velmorante_lib::history::history_commands"};
inline constexpr log::Channel kError{"velmorante_lib::history::error"};
// Source audio belongs to the task pipeline; its lines keep that target.
inline constexpr log::Channel kSourceAudio{"velmorante_lib::task::source_audio"};

}  // namespace brevo::history::logs
