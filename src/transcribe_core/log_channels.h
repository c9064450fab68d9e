#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::transcribe::logs {

inline constexpr log::Channel kRuntime{"velmorante_lib"};
inline constexpr log::Channel kVadEngine{"velmorante_lib::transcribe_core::vad_engine"};
inline constexpr log::Channel kFsmnVad{"velmorante_lib::transcribe_core::vad_engine::fsmn"};
inline constexpr log::Channel kCampplus{"velmorante_lib::transcribe_core::speaker_diarization::campplus"};
inline constexpr log::Channel kClustering{"velmorante_lib::transcribe_core::speaker_diarization::clustering"};
inline constexpr log::Channel kSpectral{
    "velmorante_lib::transcribe_core::speaker_diarization::clustering::spectral"};

}  // namespace brevo::transcribe::logs
