/*
 * Runs queued transcription tasks one at a time on a single thread. An id from the queue is marked
 * started, transcribed, moved to the finalizing stage, saved to the history and then removed from
 * the store, with an event emitted along the way. The record can vanish from the store during a
 * run, so the steps that use it check for it again. Errors from a task that still exists go
 * through handle_task_failure.
 */
#include "task/transcription_worker.h"

#include <cmath>
#include <limits>

#include "base/analytics/analytics_event.h"
#include "base/log/thread_signal_stack.h"
#include "base/memory/memory_return.h"
#include "task/log_channels.h"
#include "task/pipeline.h"
#include "task/progress_reporter.h"

namespace brevo::task {

namespace {

// Drops the fraction of a millisecond: 1.2345 s gives 1234. The range checks come first because
// casting an out-of-range double to an integer is undefined.
std::uint64_t duration_ms_of(double seconds) {
  double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;  // negative or NaN
  // The maximum rounds up to 2^64 as a double, so >= is needed to catch 2^64 itself.
  if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(ms);
}

}  // namespace

// Logs before touching the store, so the error leaves a trace even when the record is gone.
void handle_task_failure(const TaskService& service, const std::string& id, const TranscriptionError& error) {
  std::string code = transcription_error_code(error);
  log::error(logs::kWorker, "[task][worker] failed id={} code={} error={}", id, code, error.debug());
  auto failed = service.store().fail(id, TaskError{code, transcription_error_message(error)});
  // With no record marked as failed, neither the analytics nor the Failed event goes out.
  if (!failed) return;
  service.track(analytics::TranscribeFail{std::string(task_source_text(failed->source)), code});
  (void)service.emit(TaskEvent::with_task(TaskEventType::Failed, *failed));
}

void run_transcription_task(const TaskService& service, const std::string& id) {
  // The outer result is empty when the record is missing; the inner one holds the refusal if the
  // task may not start. Taking the snapshot in the same callback gives the Started event the
  // record as mark_started left it.
  auto started =
      service.store().with_record(id, [](TaskRecord& record) -> std::expected<TranscriptionTask, std::string> {
        if (auto refused = mark_started(record); !refused) return std::unexpected(refused.error());
        return task_snapshot(record);
      });
  if (!started) {
    log::warn(logs::kWorker, "[task][worker] skip missing task id={}", id);
    return;
  }
  if (!*started) {
    return handle_task_failure(service, id,
                               TranscriptionError(TranscriptionError::Kind::InvalidState, started->error()));
  }
  log::info(logs::kWorker, "[task][worker] started task id={} file_name={}", id, (*started)->file_name);
  (void)service.emit(TaskEvent::with_task(TaskEventType::Started, **started));

  // The run works on its own copy, which also still provides the source after the record is
  // removed.
  auto task = service.store().copy(id);
  if (!task) {
    log::warn(logs::kWorker, "[task][worker] skip result generation for missing task id={}", id);
    return;
  }
  log::info(logs::kWorker, "[task][worker] transcribe id={}", id);
  TaskProgressReporter reporter(service, id);
  auto result = transcribe_task_file(*task, service, reporter);
  if (!result) return handle_task_failure(service, id, result.error());

  // Also the last check that the task still exists before anything is written to the history.
  auto finalizing =
      service.store().with_record(id, [](TaskRecord& record) -> std::expected<TranscriptionTask, std::string> {
        if (auto refused = update_progress(record, 99, TaskStage::Finalizing, "保存结果中"); !refused) {
          return std::unexpected(refused.error());
        }
        return task_snapshot(record);
      });
  if (!finalizing) return;  // discarded after its last report: the transcript is dropped unsaved
  if (!*finalizing) {
    return handle_task_failure(service, id,
                               TranscriptionError(TranscriptionError::Kind::InvalidState, finalizing->error()));
  }
  log::info(logs::kWorker, "[task][worker] progress id={} progress=99 stage=Finalizing", id);
  (void)service.emit(TaskEvent::with_task(TaskEventType::Progress, **finalizing));

  // Saving comes before removal because a failed save still needs the record to carry the error.
  // Usage is added only once the save has succeeded.
  if (auto saved = service.history().save_transcription(result->record); !saved) {
    return handle_task_failure(service, id,
                               TranscriptionError(TranscriptionError::Kind::ResultSaveFailed,
                                                  std::string(history_error_message(saved.error()))));
  }
  service.history().add_usage(history::UsageSource::File, duration_ms_of(result->duration_seconds));

  // A record that is already gone only causes a warning: the transcript is saved, so the task
  // still counts as completed.
  if (!service.store().remove(id)) {
    log::warn(logs::kWorker, "[task][worker] completed but task already removed from store id={}", id);
  }
  service.track(analytics::TranscribeDone{std::string(task_source_text(task->source)), result->duration_seconds});
  log::info(logs::kWorker, "[task][worker] completed id={}", id);
  (void)service.emit(TaskEvent::with_id(TaskEventType::Completed, id));
}

void transcription_worker_loop(const TaskService& service) {
  log::info(logs::kWorker, "[task][worker] started");
  WorkQueue& queue = service.queue();
  while (true) {
    bool closed = false;
    // Polls without blocking first, so the slot stays held between back-to-back tasks and is
    // released only when no id is waiting.
    auto id = queue.try_receive(closed);
    if (!id && closed) {
      service.slot().release("queue_disconnected");
      break;
    }
    if (!id) {
      // Must come before the blocking receive(), or the slot would stay held for the whole idle
      // time.
      service.slot().release("queue_empty");
      id = queue.receive();
      if (!id) break;
    }
    log::info(logs::kWorker, "[task][worker] received task id={}", *id);
    run_transcription_task(service, *id);
    // A run's audio, features and transcript were megabytes: hand them back.
    memory::large_work_ended(memory::kLargeWorkBytes);
  }
  log::info(logs::kWorker, "[task][worker] stopped");
}

TranscriptionWorker::TranscriptionWorker(TaskService service) : service_(std::move(service)) {
  // The thread captures its own copy of the service and never touches the worker object, so it can
  // outlive the worker when stop() detaches it.
  thread_ = std::thread([service = service_] {
    log::ThreadSignalStack signal_stack;
    transcription_worker_loop(service);
  });
}

// Destroying a joinable std::thread terminates the process; stop() leaves it joined or detached.
TranscriptionWorker::~TranscriptionWorker() { stop(); }

void TranscriptionWorker::stop() {
  // Closing comes first: a thread waiting in receive() would otherwise never wake, and join()
  // would hang.
  service_.queue().close();
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (!thread_.joinable()) return;
  // Stopped from its own thread (the last owner let go there): it ends once its loop returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself.
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace brevo::task
