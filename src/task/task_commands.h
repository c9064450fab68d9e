#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/core/app_handle.h"
#include "task/task_service.h"

// The task commands of the front end: import, list, retry, discard.
namespace brevo::task {

// Expands the dropped paths (on the blocking pool), reads the diarisation and language settings
// once, and submits one task per media file; the new ids in order.
std::expected<std::vector<std::string>, TaskServiceError> import_media(AppHandle& app, TaskService& service,
                                                                       const std::vector<std::string>& paths);
std::vector<TranscriptionTask> list_active_tasks(const TaskService& service);
std::expected<void, TaskServiceError> retry_task(TaskService& service, const std::string& task_id);
std::expected<void, TaskServiceError> discard_task(TaskService& service, const std::string& task_id);

}  // namespace brevo::task
