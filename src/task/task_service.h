#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/analytics/analytics_event.h"
#include "base/core/app_handle.h"
#include "history/history_repository.h"
#include "model/transcriber_slot.h"
#include "task/media/media_decode.h"
#include "task/task_error.h"
#include "task/task_events.h"
#include "task/task_records.h"
#include "task/task_store.h"

namespace brevo::task {

// At most this many tasks may be queued or processing at once; failed ones do not count.
inline constexpr std::size_t kActiveTaskLimit = 512;

// How a run reads a media file: the real ffmpeg decoder, or a stand-in in tests.
using MediaDecoder = std::function<std::expected<transcribe::AudioBuffer, MediaDecodeError>(
    const std::filesystem::path& path, const DecodeProgressSink& progress)>;

// The handle every front door (commands, the MCP server) and the worker share: the one store,
// the one queue, the submission lock, and the services a run needs. Copies share everything.
class TaskService {
 public:
  struct Parts {
    std::weak_ptr<AppHandle> app;  // weak: the application owns the service through its state
    std::shared_ptr<history::HistoryRepository> history;
    std::shared_ptr<model::TranscriberSlot> slot;
    MediaDecoder decoder;
  };

  explicit TaskService(Parts parts);

  // Creates one queued task per input, announces and queues each; the new ids in input order.
  std::expected<std::vector<std::string>, TaskServiceError> submit_tasks(const std::vector<NewTaskInput>& inputs,
                                                                         TaskSource source);
  std::vector<TranscriptionTask> list_tasks() const { return store_->list(); }
  std::expected<void, TaskServiceError> retry_task(const std::string& task_id);
  std::expected<void, TaskServiceError> discard_task(const std::string& task_id);

  std::expected<void, std::string> enqueue_task(const std::string& id) { return queue_->send(id); }
  // Emits through the application; fails when it is gone.
  std::expected<void, std::string> emit(const TaskEvent& event) const;
  // The application for analytics and paths; null once it is gone.
  std::shared_ptr<AppHandle> app() const { return parts_.app.lock(); }
  // Hands an analytics event to the application while it lives.
  void track(analytics::AnalyticsEvent event) const;

  TaskStore& store() const { return *store_; }
  WorkQueue& queue() const { return *queue_; }
  const std::shared_ptr<WorkQueue>& queue_ptr() const { return queue_; }
  history::HistoryRepository& history() const { return *parts_.history; }
  model::TranscriberSlot& slot() const { return *parts_.slot; }
  const MediaDecoder& decoder() const { return parts_.decoder; }

 private:
  Parts parts_;
  std::shared_ptr<TaskStore> store_;
  std::shared_ptr<WorkQueue> queue_;
  std::shared_ptr<std::mutex> submission_lock_;
};

}  // namespace brevo::task
