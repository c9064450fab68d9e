#include "task/task_commands.h"

#include <chrono>
#include <future>

#include "base/analytics/analytics_event.h"
#include "settings/settings_module.h"
#include "task/log_channels.h"
#include "task/media_files.h"

namespace brevo::task {

namespace {

// The walk's own budget, counted from its start, and as long again for the blocking pool to reach
// it behind decoding and inference work already queued there.
constexpr auto kImportWaitBound = kMediaWalkBudget + std::chrono::seconds(60);

}  // namespace

std::expected<std::vector<std::string>, TaskServiceError> import_media(AppHandle& app, TaskService& service,
                                                                       const std::vector<std::string>& paths) {
  std::expected<std::vector<std::string>, TaskServiceError> expanded;
  try {
    auto expansion = app.runtime().run_blocking([paths] { return expand_media_paths(paths); });
    // The walk ends itself after its budget; a file system that does not answer a single call
    // (a hung network mount) must still not hold this command thread: the walk is left to end
    // on the blocking pool, its result unused.
    if (expansion.wait_for(kImportWaitBound) != std::future_status::ready) {
      return std::unexpected(task_operation_failed("folder walk did not finish"));
    }
    expanded = expansion.get();
  } catch (const std::exception& e) {
    return std::unexpected(task_operation_failed(e.what()));
  }
  if (!expanded) return std::unexpected(expanded.error());
  log::info(logs::kCommands, "[task][command] import_media paths={} files={}", paths.size(), expanded->size());
  if (expanded->empty()) return std::unexpected(TaskServiceError(TaskServiceError::Kind::UnsupportedFile));

  settings::GeneralSettings general;
  if (auto settings_state = app.states().get<settings::SettingsModuleState>()) {
    general = settings_state->manager->read_general_settings();
  }
  std::vector<NewTaskInput> inputs;
  inputs.reserve(expanded->size());
  for (std::string& path : *expanded) {
    NewTaskInput input;
    input.file_path = std::move(path);
    input.speaker_diarization_enabled = general.speaker_diarization_enabled;
    input.language = general.transcription_language;
    inputs.push_back(std::move(input));
  }
  auto ids = service.submit_tasks(inputs, TaskSource::Gui);
  if (ids) analytics::track_analytics_event(app, analytics::MediaImport{ids->size()});
  return ids;
}

std::vector<TranscriptionTask> list_active_tasks(const TaskService& service) {
  auto tasks = service.list_tasks();
  log::info(logs::kCommands, "[task][command] list_active_tasks returned {}", tasks.size());
  return tasks;
}

std::expected<void, TaskServiceError> retry_task(TaskService& service, const std::string& task_id) {
  log::info(logs::kCommands, "[task][command] retry_task {}", task_id);
  return service.retry_task(task_id);
}

std::expected<void, TaskServiceError> discard_task(TaskService& service, const std::string& task_id) {
  log::info(logs::kCommands, "[task][command] discard_task {}", task_id);
  return service.discard_task(task_id);
}

}  // namespace brevo::task
