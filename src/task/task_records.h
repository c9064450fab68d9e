#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/records.h"
#include "settings/general/transcribe_language.h"

// A transcription task as the store keeps it, its snapshot for the front end, and the small
// status-checked changes every part of the service makes to it.
namespace brevo::task {

using history::FileKind;
using settings::TranscribeLanguage;

enum class TaskStatus : std::uint8_t { Queued, Processing, Failed };
enum class TaskStage : std::uint8_t {
  Preparing,
  Decoding,
  LoadingModel,
  DetectingSpeech,
  Diarizing,
  Transcribing,
  Finalizing,
};
enum class TaskSource : std::uint8_t { Gui, Mcp };

// JSON forms ("queued", "loading_model", "gui") and debug names ("Queued", "LoadingModel", "Gui").
std::string task_status_text(TaskStatus status);
std::string task_stage_text(TaskStage stage);
std::string_view task_source_text(TaskSource source);
std::string_view debug_name(TaskStatus status);
std::string_view debug_name(TaskStage stage);
std::string_view debug_name(TaskSource source);

struct TaskError {
  std::string code;
  std::string message;
  bool operator==(const TaskError&) const = default;
};

// What the front end and the MCP server see of a task: every field but the language.
struct TranscriptionTask {
  std::string id;
  std::string file_path;
  std::string file_name;
  FileKind file_kind = FileKind::Audio;
  std::optional<std::uint64_t> file_size;
  bool speaker_diarization_enabled = false;
  TaskSource source = TaskSource::Gui;
  TaskStatus status = TaskStatus::Queued;
  std::uint8_t progress = 0;  // 0 while queued, never 100
  std::optional<TaskStage> stage;
  std::optional<std::string> message;
  std::optional<TaskError> error;
  std::uint64_t created_at_ms = 0;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::uint64_t> failed_at_ms;

  bool operator==(const TranscriptionTask&) const = default;
};

// The stored task: the snapshot's fields plus the language captured at submission.
struct TaskRecord : TranscriptionTask {
  TranscribeLanguage language = TranscribeLanguage::Auto;
};

// One file to submit.
struct NewTaskInput {
  std::string file_path;
  std::optional<std::string> file_name;
  std::optional<FileKind> file_kind;
  std::optional<std::uint64_t> file_size;
  bool speaker_diarization_enabled = false;
  TranscribeLanguage language = TranscribeLanguage::Auto;
};

// Wall-clock milliseconds since the Unix epoch (0 before it).
std::uint64_t now_unix_ms();

// Video for the fourteen video extensions of the name's last component, else audio.
FileKind file_kind_from_name(std::string_view file_name);

// A new queued record; refuses a path that is blank after trimming ("file_path is required").
std::expected<TaskRecord, std::string> create_task_record(const NewTaskInput& input, TaskSource source);

// The status-checked transitions; a refusal is its text ("task {id} cannot start from Processing").
std::expected<void, std::string> mark_started(TaskRecord& record);
std::expected<void, std::string> update_progress(TaskRecord& record, std::uint8_t progress, TaskStage stage,
                                                 std::string message);
void mark_failed(TaskRecord& record, TaskError error);
std::expected<void, std::string> reset_for_retry(TaskRecord& record);

TranscriptionTask task_snapshot(const TaskRecord& record);

nlohmann::ordered_json to_json(const TaskError& error);
nlohmann::ordered_json to_json(const TranscriptionTask& task);

}  // namespace brevo::task
