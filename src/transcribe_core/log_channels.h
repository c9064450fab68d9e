#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::transcribe::logs {

inline constexpr log::Channel kRuntime{"velmorante_lib"};
inline constexpr log::Channel kVadEngine{"velmorante_lib::transcribe_core::vad_engine"};
inline constexpr log::Channel kFsmnVad{"velmorante_lib::transcribe_core::vad_engine::fsmn"};

}  // namespace brevo::transcribe::logs
