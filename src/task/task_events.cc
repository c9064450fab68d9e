/*
 * Turns a task event into a JSON object and hands it to the application's emitter under one fixed
 * event name.
 */
#include "task/task_events.h"

#include <array>

namespace brevo::task {

namespace {

// Indexed by TaskEventType, so both must keep the same order.
constexpr std::array<std::string_view, 7> kTypeTexts = {"submitted", "started",   "progress", "failed",
                                                        "retried",   "discarded", "completed"};

}  // namespace

nlohmann::ordered_json to_json(const TaskEvent& event) {
  nlohmann::ordered_json out;
  out["type"] = kTypeTexts[static_cast<std::size_t>(event.type)];
  // The variant alone picks the key, whatever the type says.
  if (const auto* task = std::get_if<TranscriptionTask>(&event.body)) {
    out["task"] = to_json(*task);
  } else {
    out["task_id"] = std::get<std::string>(event.body);
  }
  return out;
}

std::expected<void, std::string> emit_task_event(AppHandle& app, const TaskEvent& event) {
  return app.emit(kTaskEventName, to_json(event));
}

}  // namespace brevo::task
