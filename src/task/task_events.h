#pragma once

#include <expected>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/core/app_handle.h"
#include "task/task_records.h"

// The payload of "transcription://task-event": how the front end follows every task.
namespace brevo::task {

inline constexpr std::string_view kTaskEventName = "transcription://task-event";

enum class TaskEventType { Submitted, Started, Progress, Failed, Retried, Discarded, Completed };

struct TaskEvent {
  TaskEventType type;
  std::variant<TranscriptionTask, std::string> body;  // the snapshot, or the id of a gone task

  static TaskEvent with_task(TaskEventType type, TranscriptionTask task) { return {type, std::move(task)}; }
  static TaskEvent with_id(TaskEventType type, std::string task_id) { return {type, std::move(task_id)}; }
};

// {"type": "submitted", "task": {...}} or {"type": "discarded", "task_id": "..."}.
nlohmann::ordered_json to_json(const TaskEvent& event);

// Emits the event to every window; the failure is the emitter's text.
std::expected<void, std::string> emit_task_event(AppHandle& app, const TaskEvent& event);

}  // namespace brevo::task
