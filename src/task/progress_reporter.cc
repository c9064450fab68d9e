/*
 * Turns the progress of a run's phases into one task percentage, stores it and announces it.
 * Engine callbacks enter through PipelineProgressState, which notes the phase, scales the counts
 * onto that phase's band and calls TaskProgressReporter. Errors travel back the same way, so an
 * engine learns from its own callback that the run should end.
 */
#include "task/progress_reporter.h"

#include <algorithm>

#include <fmt/format.h>

#include "task/log_channels.h"

namespace brevo::task {

std::expected<void, std::string> TaskProgressReporter::report(std::uint8_t progress, TaskStage stage,
                                                              std::string message) {
  // Held through both the store update and the event, so events go out in the order of the
  // updates.
  std::lock_guard lock(mutex_);
  if (service_.queue().closed()) return std::unexpected(std::string("task worker is stopping"));
  auto updated =
      service_.store().with_record(task_id_, [&](TaskRecord& record) -> std::expected<TranscriptionTask, std::string> {
        if (auto refused = update_progress(record, progress, stage, message); !refused) {
          return std::unexpected(refused.error());
        }
        return task_snapshot(record);
      });
  // The outer layer is empty when the record is missing; the inner one carries the reason
  // update_progress refused.
  if (!updated) return std::unexpected(fmt::format("task {} not found", task_id_));
  if (!*updated) return std::unexpected(updated->error());

  auto requested = std::make_tuple(progress, stage, message);
  // Tested after the store update, so a repeated report still detects a discarded task.
  if (last_announced_ == requested) return {};
  const TranscriptionTask& snapshot = **updated;
  log::write(log::Level::Debug, logs::kWorker,
             fmt::format("[task][worker] progress id={} progress={} stage=Some({})", task_id_, snapshot.progress,
                         debug_name(*snapshot.stage)));
  if (auto emitted = service_.emit(TaskEvent::with_task(TaskEventType::Progress, snapshot)); !emitted) {
    return std::unexpected(emitted.error());
  }
  // Remembered only once the event has gone out; a failed send leaves the previous announcement in
  // place.
  last_announced_ = std::move(requested);
  return {};
}

PipelinePhase pipeline_phase_of(transcribe::ProgressStage stage) {
  switch (stage) {
    case transcribe::ProgressStage::SpeechDetection:
      return PipelinePhase::Vad;
    case transcribe::ProgressStage::SpeakerEmbedding:
      return PipelinePhase::Diarize;
    case transcribe::ProgressStage::SpeakerClustering:
      return PipelinePhase::Align;
    case transcribe::ProgressStage::Recognition:
      return PipelinePhase::Recognize;
  }
  return PipelinePhase::Recognize;
}

std::uint8_t scale_progress(std::uint8_t lo, std::uint8_t hi, std::uint64_t done, std::uint64_t total) {
  // A total of 0 becomes 1, avoiding division by zero. The division rounds down: 1 of 2 on the
  // band 20..57 gives 20 + 18 = 38.
  const std::uint64_t whole = std::max<std::uint64_t>(total, 1);
  const std::uint64_t part = std::min(done, whole);
  __extension__ using Wide = unsigned __int128;  // (hi - lo) * done can pass 64 bits
  const Wide span = hi - lo;
  return static_cast<std::uint8_t>(lo + static_cast<std::uint64_t>(span * part / whole));
}

std::uint8_t decoding_progress(std::uint8_t percent) {
  // A percent of 50 gives 8; values above 100 stay at 15.
  return static_cast<std::uint8_t>(1 + std::min<unsigned>(percent, 100) * 14 / 100);
}

std::expected<void, std::string> PipelineProgressState::report(std::uint64_t done, std::uint64_t total,
                                                               PipelinePhase phase) {
  {
    // Set before reporting, so a report that fails is still classified under its own phase. The
    // lock is dropped before the reporter takes its own.
    std::lock_guard lock(mutex_);
    last_phase_ = phase;
  }
  struct Band {
    std::uint8_t lo, hi;
    TaskStage stage;
    const char* message;
  };
  Band band{};
  switch (phase) {
    case PipelinePhase::Vad:
      band = {18, 20, TaskStage::DetectingSpeech, "检测语音中"};
      break;
    case PipelinePhase::Diarize:
      band = {20, 57, TaskStage::Diarizing, "区分说话人中"};
      break;
    case PipelinePhase::Align:
      band = {57, 58, TaskStage::Diarizing, "整理说话人中"};
      break;
    case PipelinePhase::Recognize:
      // Without diarisation, recognition takes over the unused 20..58 as well: half done is 59 %
      // instead of 78 %.
      band = {static_cast<std::uint8_t>(diarization_enabled_ ? 58 : 20), 98, TaskStage::Transcribing, "识别中"};
      break;
  }
  return reporter_.report(scale_progress(band.lo, band.hi, done, total), band.stage, band.message);
}

std::optional<PipelinePhase> PipelineProgressState::last_phase() const {
  std::lock_guard lock(mutex_);
  return last_phase_;
}

// The callback holds a bare pointer to this object, which must outlive every engine call using it.
transcribe::ProgressCallback PipelineProgressState::callback() {
  return [this](const transcribe::ProgressUpdate& update) -> std::expected<void, transcribe::SpeechError> {
    auto reported = report(update.completed, update.total, pipeline_phase_of(update.stage));
    if (!reported) return std::unexpected(transcribe::SpeechError::general(reported.error()));
    return {};
  };
}

}  // namespace brevo::task
