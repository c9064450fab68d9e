#pragma once

#include <expected>
#include <optional>
#include <string>

#include "history/records.h"
#include "task/progress_reporter.h"
#include "task/task_service.h"
#include "task/transcription_error.h"
#include "transcribe_core/audio/audio_buffer.h"

// One task's run from its media file to the transcript ready to be saved: decode, detect
// speech, tell speakers apart when asked, recognise and punctuate, drop empty results,
// normalise numerals, assemble.
namespace brevo::task {

struct PipelineResult {
  history::HistoryRecord record;
  double duration_seconds = 0.0;  // of the decoded audio
};

// A failure of the recognition stages; classified by the phase reported last.
struct PipelineError {
  std::string message;
  bool no_speech = false;
};

// Checks and decodes the file (reporting 1..15 %), counts the start, then runs the stages.
std::expected<PipelineResult, TranscriptionError> transcribe_task_file(const TaskRecord& task,
                                                                       const TaskService& service,
                                                                       TaskProgressReporter& reporter);

// The stages on decoded 16 kHz mono audio, through the shared transcriber.
std::expected<history::HistoryRecord, TranscriptionError> transcription_pipeline_run(
    const transcribe::AudioBuffer& audio, model::TranscriberSlot& slot, const TaskRecord& task,
    TaskProgressReporter& reporter);

TranscriptionError classify_pipeline_error(const PipelineError& error, std::optional<PipelinePhase> last_phase);

// The stored speaker number of a recognised label: label + 1 for labels 0..14. A label beyond
// what a transcript can store is kept as no speaker rather than failing the whole run or being
// merged into another person's turns.
std::optional<std::uint8_t> stored_speaker(std::optional<std::uint64_t> label);

}  // namespace brevo::task
