#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "task/task_records.h"

namespace brevo::task {

// The live tasks of the process, in memory only, behind one read-write lock. Callers that change
// a record hold the write lock through `with_record`, so status checks and changes never
// interleave; nothing else runs under the lock (no events, no file access, no queue sends).
class TaskStore {
 public:
  // A record whose id is already stored is replaced and keeps its place in the submission order.
  void insert(TaskRecord record);
  // Snapshots sorted by creation time; tasks created in the same millisecond (files imported
  // together) in the order they were inserted, so the list reads the same on every call.
  std::vector<TranscriptionTask> list() const;
  // Tasks that are queued or processing.
  std::size_t count_active() const;
  std::optional<TaskRecord> remove(const std::string& id);
  // mark_failed on the task; its new snapshot, or nullopt when no task has that id.
  std::optional<TranscriptionTask> fail(const std::string& id, TaskError error);
  std::optional<TaskRecord> copy(const std::string& id) const;

  // Runs `change` on the record under the write lock; nullopt when no task has that id.
  template <class F>
  auto with_record(const std::string& id, F&& change) -> std::optional<std::invoke_result_t<F, TaskRecord&>> {
    std::unique_lock lock(mutex_);
    auto found = records_.find(id);
    if (found == records_.end()) return std::nullopt;
    return change(found->second.record);
  }

 private:
  struct Entry {
    std::uint64_t submission = 0;  // insertion count at the time the record was first inserted
    TaskRecord record;
  };

  mutable std::shared_mutex mutex_;
  // Keyed by id, whose order within a millisecond is random (UUID v7): ties need `submission`.
  std::map<std::string, Entry> records_;
  std::uint64_t next_submission_ = 0;
};

// The worker's queue of task ids: many senders, one receiver, unbounded. Closing it (the
// worker has gone) makes every later send fail with "channel closed".
class WorkQueue {
 public:
  std::expected<void, std::string> send(std::string id);
  // Without waiting: an id, or nullopt when empty; `closed` tells why nothing came.
  std::optional<std::string> try_receive(bool& closed);
  // Waits for an id; nullopt once the queue is closed.
  std::optional<std::string> receive();
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> ids_;
  bool closed_ = false;
};

}  // namespace brevo::task
