#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live_recording/board.h"
#include "live_recording/recorder.h"
#include "model/transcriber_slot.h"
#include "recording/channel.h"
#include "transcribe_core/recognition/recognized_segment.h"
#include "transcribe_core/recognition/segment_driver.h"

// Turns the speech segments the recorder cuts into lines on the board while recording goes on.
// A failed segment is skipped and reported once per session; recording never stops for it.
namespace brevo::live_recording {

struct LiveRecognizerSetup {
  std::shared_ptr<LiveRecordingBoard> board;
  std::shared_ptr<model::TranscriberSlot> slot;
  std::optional<model::TranscriberLease> lease;  // the one the session started with
  std::string language = "auto";
};

// Runs until the channel is closed and empty; every queued segment is answered first.
void run_live_recognizer(LiveRecognizerSetup setup, recording::Receiver<SpeechSegmentAudio> segments);

// Lines as the board shows them: numerals normalised, times kept.
std::vector<LiveSegment> build_live_segments(const std::vector<transcribe::RecognizedSegment>& lines);

}  // namespace brevo::live_recording
