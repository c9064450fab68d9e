/*
 * Holds the live tasks and the queue of ids waiting to run, each behind its own mutex. The store
 * hands out copies, so no caller keeps a reference into the map after a call. The queue carries
 * ids only, so a receiver must look up the record and accept that it may be gone. Closing the
 * queue is final.
 */
#include "task/task_store.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace brevo::task {

void TaskStore::insert(TaskRecord record) {
  std::unique_lock lock(mutex_);
  // The key is copied before the record is moved. Only a new id takes a number.
  auto [at, inserted] = records_.try_emplace(record.id);
  if (inserted) at->second.submission = next_submission_++;
  at->second.record = std::move(record);
}

std::vector<TranscriptionTask> TaskStore::list() const {
  std::vector<std::pair<std::uint64_t, TranscriptionTask>> ordered;
  {
    std::shared_lock lock(mutex_);
    ordered.reserve(records_.size());
    for (const auto& [id, entry] : records_) ordered.emplace_back(entry.submission, task_snapshot(entry.record));
  }
  // Sorted after the lock is released, so writers wait only for the copying. Entries (time 1000,
  // number 2), (1000, 1) and (900, 5) come out as 5, 1, 2.
  std::ranges::sort(ordered, [](const auto& a, const auto& b) {
    return std::tie(a.second.created_at_ms, a.first) < std::tie(b.second.created_at_ms, b.first);
  });
  std::vector<TranscriptionTask> tasks;
  tasks.reserve(ordered.size());
  for (auto& [submission, task] : ordered) tasks.push_back(std::move(task));
  return tasks;
}

std::size_t TaskStore::count_active() const {
  std::shared_lock lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count_if(
      records_, [](const auto& entry) { return entry.second.record.status != TaskStatus::Failed; }));
}

std::optional<TaskRecord> TaskStore::remove(const std::string& id) {
  std::unique_lock lock(mutex_);
  auto found = records_.find(id);
  if (found == records_.end()) return std::nullopt;
  TaskRecord record = std::move(found->second.record);
  records_.erase(found);
  return record;
}

std::optional<TranscriptionTask> TaskStore::fail(const std::string& id, TaskError error) {
  return with_record(id, [&](TaskRecord& record) {
    // Runs only when the id exists; otherwise the error is left unmoved.
    mark_failed(record, std::move(error));
    return task_snapshot(record);
  });
}

std::optional<TaskRecord> TaskStore::copy(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto found = records_.find(id);
  if (found == records_.end()) return std::nullopt;
  return found->second.record;
}

std::expected<void, std::string> WorkQueue::send(std::string id) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(std::string("channel closed"));
    ids_.push_back(std::move(id));
  }
  // Notified after unlocking, so the woken receiver does not run straight into a held mutex.
  arrived_.notify_one();
  return {};
}

std::optional<std::string> WorkQueue::try_receive(bool& closed) {
  std::lock_guard lock(mutex_);
  closed = closed_;
  if (closed_ || ids_.empty()) return std::nullopt;
  std::string id = std::move(ids_.front());
  ids_.pop_front();
  return id;
}

std::optional<std::string> WorkQueue::receive() {
  std::unique_lock lock(mutex_);
  // The condition covers spurious wakeups and ids sent before the wait began.
  arrived_.wait(lock, [&] { return closed_ || !ids_.empty(); });
  if (closed_) return std::nullopt;
  std::string id = std::move(ids_.front());
  ids_.pop_front();
  return id;
}

void WorkQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Waiting ids are dropped, but their records in the store are not changed.
    ids_.clear();
  }
  // Wakes a receiver blocked in receive, which then returns nullopt.
  arrived_.notify_all();
}

bool WorkQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace brevo::task
