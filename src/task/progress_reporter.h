#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "task/task_service.h"
#include "transcribe_core/engines/progress.h"

namespace brevo::task {

// Performs every progress report of one run: updates the stored task, then announces it unless
// the same report was the last one announced. A report fails once the task has left the store,
// is no longer processing, the event cannot be sent, or the worker is stopping: that is how a
// discarded task's run learns to end.
class TaskProgressReporter {
 public:
  TaskProgressReporter(TaskService service, std::string task_id)
      : service_(std::move(service)), task_id_(std::move(task_id)) {}

  std::expected<void, std::string> report(std::uint8_t progress, TaskStage stage, std::string message);

 private:
  TaskService service_;
  std::string task_id_;
  std::mutex mutex_;  // the reports of one run never overlap
  std::optional<std::tuple<std::uint8_t, TaskStage, std::string>> last_announced_;
};

// The pipeline's phases, as the speech stages report them.
enum class PipelinePhase : std::uint8_t { Vad, Diarize, Align, Recognize };

PipelinePhase pipeline_phase_of(transcribe::ProgressStage stage);

// One run's view of its stage reports: which phase was reported last (for error
// classification) and how a stage's (done, total) maps onto the task's percentage.
class PipelineProgressState {
 public:
  PipelineProgressState(TaskProgressReporter& reporter, bool diarization_enabled)
      : reporter_(reporter), diarization_enabled_(diarization_enabled) {}

  std::expected<void, std::string> report(std::uint64_t done, std::uint64_t total, PipelinePhase phase);
  std::optional<PipelinePhase> last_phase() const;

  // The stage callback handed to the speech engines.
  transcribe::ProgressCallback callback();

 private:
  TaskProgressReporter& reporter_;
  const bool diarization_enabled_;
  mutable std::mutex mutex_;  // held only while the phase is read or written
  std::optional<PipelinePhase> last_phase_;
};

// lo + (hi - lo) * min(done, total') / total' with total' = max(total, 1), in 128-bit arithmetic.
std::uint8_t scale_progress(std::uint8_t lo, std::uint8_t hi, std::uint64_t done, std::uint64_t total);
// 1 + min(percent, 100) * 14 / 100: decoding covers 1..15.
std::uint8_t decoding_progress(std::uint8_t percent);

}  // namespace brevo::task
