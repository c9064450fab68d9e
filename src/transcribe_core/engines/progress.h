#pragma once

#include <cstdint>
#include <expected>
#include <functional>

#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// The phase a long speech operation is in; the numbers are those the progress record carries.
enum class ProgressStage : std::uint8_t {
  SpeechDetection = 0,
  SpeakerEmbedding = 1,   // distinguishing speakers
  SpeakerClustering = 2,  // organising speakers
  Recognition = 3,
};

// What long speech operations report. What completed and total count is the operation's own
// (samples for detection, windows for diarisation).
struct ProgressUpdate {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  ProgressStage stage = ProgressStage::SpeechDetection;
};

// An error returned by the callback ends the operation with that error.
using ProgressCallback = std::function<std::expected<void, SpeechError>(const ProgressUpdate&)>;

}  // namespace brevo::transcribe
