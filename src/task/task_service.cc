/*
 * Carries out submit, retry and discard on top of the store, the queue and the application's
 * emitter. A submitted input becomes a record, enters the store, is announced and only then has
 * its id queued. Retry resets a failed record and repeats the last two steps under the same
 * submission lock, while discard works without that lock. The store locks itself for each call, so
 * events and queue sends run outside its lock.
 */
#include "task/task_service.h"

#include "base/analytics/analytics_event.h"
#include "history/source_files.h"
#include "task/log_channels.h"

namespace brevo::task {

TaskService::TaskService(Parts parts)
    : parts_(std::move(parts)),
      store_(std::make_shared<TaskStore>()),
      queue_(std::make_shared<WorkQueue>()),
      submission_lock_(std::make_shared<std::mutex>()) {}

std::expected<void, std::string> TaskService::emit(const TaskEvent& event) const {
  // The strong pointer keeps the application alive until the emit returns.
  auto app = parts_.app.lock();
  if (!app) return std::unexpected(std::string("application is gone"));
  return emit_task_event(*app, event);
}

void TaskService::track(analytics::AnalyticsEvent event) const {
  // Unlike emit, this drops the event silently once the application is gone.
  if (auto app = this->app()) analytics::track_analytics_event(*app, std::move(event));
}

std::expected<std::vector<std::string>, TaskServiceError> TaskService::submit_tasks(
    const std::vector<NewTaskInput>& inputs, TaskSource source) {
  log::info(logs::kService, "[task][service] submit_tasks source={} file_count={}", debug_name(source), inputs.size());
  if (inputs.empty()) return std::unexpected(TaskServiceError(TaskServiceError::Kind::EmptyFiles));

  // Counting and inserting must be one step: with 511 active tasks, two callers adding one each
  // could both pass the check and reach 513.
  std::lock_guard submission(*submission_lock_);
  // The whole batch is refused before anything is stored: with 510 active, two files fit and three
  // do not. Failed tasks are not counted.
  if (store_->count_active() + inputs.size() > kActiveTaskLimit) {
    return std::unexpected(TaskServiceError(TaskServiceError::Kind::QueueFull));
  }

  std::vector<std::string> ids;
  ids.reserve(inputs.size());
  for (const NewTaskInput& input : inputs) {
    auto record = create_task_record(input, source);
    if (!record) return std::unexpected(TaskServiceError(TaskServiceError::Kind::FilePathRequired));
    // Taken before the record is moved into the store, since the log lines and events below still
    // need its fields.
    TranscriptionTask snapshot = task_snapshot(*record);
    log::info(logs::kService, "[task][service] create task id={} file_name={}", snapshot.id, snapshot.file_name);
    log::write(log::Level::Debug, logs::kService,
               fmt::format("[task][service] task source id={} file_path={}", snapshot.id, snapshot.file_path));
    store_->insert(std::move(*record));

    // A lost announcement must not strand the task: it is queued and runs all the same, and the
    // front end learns of it from its next event (or the task list). Answering an error here
    // would tell the caller the import failed while the task runs, inviting a second import.
    auto announced = emit(TaskEvent::with_task(TaskEventType::Submitted, snapshot));
    if (!announced) {
      log::warn(logs::kService, "[task][service] submitted_emit_failed id={} error={}", snapshot.id, announced.error());
    }

    // Queued last, because a receiver may take the id at once and must find the record in the
    // store, and so that the submitted event goes out before the run can begin.
    if (auto queued = enqueue_task(snapshot.id); !queued) {
      log::error(logs::kService, "[task][service] enqueue failed id={} error={}", snapshot.id, queued.error());
      TaskServiceError err = TaskServiceError::queue_unavailable(queued.error());
      // Marking the task failed stops it from counting as active and makes it eligible for retry.
      // It stores the same code the caller gets, 408005. The result is empty if a discard, which
      // does not wait for the submission lock, removed the task meanwhile.
      auto failed = store_->fail(snapshot.id, TaskError{std::string(err.code()), err.message()});
      if (failed) {
        track(analytics::TranscribeFail{std::string(task_source_text(source)), std::string(err.code())});
        if (auto emitted = emit(TaskEvent::with_task(TaskEventType::Failed, *failed)); !emitted) {
          return std::unexpected(task_operation_failed(emitted.error()));
        }
      }
      return std::unexpected(err);
    }
    log::info(logs::kService, "[task][service] enqueue task id={}", snapshot.id);
    ids.push_back(snapshot.id);
  }
  return ids;
}

std::expected<void, TaskServiceError> TaskService::retry_task(const std::string& task_id) {
  log::info(logs::kService, "[task][service] retry_task id={}", task_id);
  std::lock_guard submission(*submission_lock_);
  // Two layers of result: an empty optional means no task has the id, an inner error means its
  // status refused the reset. Check, reset and snapshot share one hold of the write lock.
  auto reset = store_->with_record(task_id, [](TaskRecord& record) -> std::expected<TranscriptionTask, std::string> {
    if (auto refused = reset_for_retry(record); !refused) return std::unexpected(refused.error());
    return task_snapshot(record);
  });
  if (!reset) return std::unexpected(TaskServiceError::task_not_found(task_id));
  if (!*reset) return std::unexpected(task_invalid_state(reset->error()));
  // As with submission, a lost announcement must not leave the task queued in the store but
  // never sent to the worker, where no retry could reach it again.
  if (auto emitted = emit(TaskEvent::with_task(TaskEventType::Retried, **reset)); !emitted) {
    log::warn(logs::kService, "[task][service] retried_emit_failed id={} error={}", task_id, emitted.error());
  }
  if (auto queued = enqueue_task(task_id); !queued) {
    return std::unexpected(TaskServiceError::queue_unavailable(queued.error()));
  }
  return {};
}

std::expected<void, TaskServiceError> TaskService::discard_task(const std::string& task_id) {
  log::info(logs::kService, "[task][service] discard_task id={}", task_id);
  // From here on, store lookups for this id find nothing. An id still waiting in the queue is not
  // withdrawn.
  auto removed = store_->remove(task_id);
  if (!removed) return std::unexpected(TaskServiceError::task_not_found(task_id));
  history::remove_owned_source_audio(removed->file_path);
  // Only a task that was running counts as cancelled; the status is the one it had at removal.
  if (removed->status == TaskStatus::Processing) {
    track(analytics::TranscribeCancel{std::string(task_source_text(removed->source))});
  }
  if (auto emitted = emit(TaskEvent::with_id(TaskEventType::Discarded, task_id)); !emitted) {
    return std::unexpected(task_operation_failed(emitted.error()));
  }
  return {};
}

}  // namespace brevo::task
