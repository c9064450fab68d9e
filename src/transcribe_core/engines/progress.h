#pragma once

#include <cstdint>
#include <expected>
#include <functional>

#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// What long speech operations report. stage: 0 speech detection, 1 distinguishing speakers,
// 2 organising speakers, 3 recognition. What completed and total count is the operation's own
// (samples for detection, windows for diarisation).
struct ProgressUpdate {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  std::uint8_t stage = 0;
};
inline constexpr std::uint8_t kStageSpeechDetection = 0;
inline constexpr std::uint8_t kStageSpeakerEmbedding = 1;
inline constexpr std::uint8_t kStageSpeakerClustering = 2;
inline constexpr std::uint8_t kStageRecognition = 3;

// An error returned by the callback ends the operation with that error.
using ProgressCallback = std::function<std::expected<void, SpeechError>(const ProgressUpdate&)>;

}  // namespace brevo::transcribe
