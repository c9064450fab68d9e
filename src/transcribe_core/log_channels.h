/*
 * Gives log calls named constants to pass as their first argument, so a channel's text is spelled
 * in one place. The names form a tree joined by "::", in which a longer name extends that of its
 * parent, as the fsmn channel extends the vad_engine one. Being inline constexpr, the constants
 * can be included in many source files without clashing definitions and are ready before any
 * start-up code runs.
 */
#pragma once

#include "base/log/log.h"

// The log channels of this module, declared once: every line it writes goes through one.
namespace brevo::transcribe::logs {

inline constexpr log::Channel kRuntime{"velmorante_lib"};
inline constexpr log::Channel kVadEngine{"velmorante_lib::transcribe_core::vad_engine"};
inline constexpr log::Channel kFsmnVad{"velmorante_lib::transcribe_core::vad_engine::fsmn"};
inline constexpr log::Channel kParaformerChinese{"velmorante_lib::transcribe_core::asr::paraformer_chinese"};
inline constexpr log::Channel kParaformerEnglish{"velmorante_lib::transcribe_core::asr::paraformer_english"};
inline constexpr log::Channel kParaformerContextual{"velmorante_lib::transcribe_core::asr::paraformer_contextual"};
inline constexpr log::Channel kHotwordProcessor{"velmorante_lib::transcribe_core::hotword_processor"};
inline constexpr log::Channel kSenseVoice{"velmorante_lib::transcribe_core::asr::sensevoice"};
inline constexpr log::Channel kPunctuation{"velmorante_lib::transcribe_core::punctuation_engine::ct_transformer"};
inline constexpr log::Channel kRecognize{"velmorante_lib::transcribe_core::recognize"};
inline constexpr log::Channel kTranscribeCpp{"velmorante_lib::transcribe_core::asr::transcribe_cpp"};
inline constexpr log::Channel kGpuProbe{"velmorante_lib::transcribe_core::asr::transcribe_cpp::gpu_probe"};
// This name does not begin with the root that the other channels share, so a filter on that root's
// prefix would not match it.
inline constexpr log::Channel kTranscribeCppLibrary{"transcribe_cpp::logging"};
inline constexpr log::Channel kCampplus{"velmorante_lib::transcribe_core::speaker_diarization::campplus"};
inline constexpr log::Channel kClustering{"velmorante_lib::transcribe_core::speaker_diarization::clustering"};
inline constexpr log::Channel kSpectral{"velmorante_lib::transcribe_core::speaker_diarization::clustering::spectral"};

}  // namespace brevo::transcribe::logs
