/*
 * Creates task records, moves them between queued, processing and failed, and writes them as JSON.
 * A record starts queued, mark_started takes it to processing, update_progress works only there,
 * and reset_for_retry brings a failed one back to queued. These functions take no lock themselves,
 * so a record that is already shared must be changed under the lock of its owner. A refused
 * transition returns before touching any field.
 */
#include "task/task_records.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "base/id/uuid.h"
#include "base/text/utf8.h"

namespace brevo::task {

namespace {

// This table and the three after it are indexed by enum value, so a new status or stage needs its
// text at the same position in both of its tables.
constexpr std::array<std::string_view, 3> kStatusTexts = {"queued", "processing", "failed"};
constexpr std::array<std::string_view, 3> kStatusNames = {"Queued", "Processing", "Failed"};
constexpr std::array<std::string_view, 7> kStageTexts = {
    "preparing", "decoding", "loading_model", "detecting_speech", "diarizing", "transcribing", "finalizing"};
constexpr std::array<std::string_view, 7> kStageNames = {"Preparing", "Decoding",     "LoadingModel", "DetectingSpeech",
                                                         "Diarizing", "Transcribing", "Finalizing"};

constexpr std::array<std::string_view, 14> kVideoExtensions = {"ts",  "mp4", "m4v", "mkv", "mov",  "avi",  "flv",
                                                               "3gp", "mts", "mpg", "vob", "webm", "m2ts", "mpeg"};

// The last component of a path, as a path library names it: trailing separators and "." steps
// are ignored; a path ending in ".." (or the root alone) has none.
std::optional<std::string_view> last_component(std::string_view path) {
  // Each pass strips trailing slashes, then one "/." step, which may expose more slashes:
  // "/a/b/./" becomes "/a/b/.", then "/a/b", and the name is "b". The size check keeps a lone "/"
  // whole, and its empty name is refused below.
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

// Changes only the bytes A to Z, so the result does not depend on the locale and the bytes of
// multibyte characters stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string task_status_text(TaskStatus status) { return std::string(kStatusTexts[static_cast<std::size_t>(status)]); }
std::string task_stage_text(TaskStage stage) { return std::string(kStageTexts[static_cast<std::size_t>(stage)]); }
std::string_view task_source_text(TaskSource source) { return source == TaskSource::Gui ? "gui" : "mcp"; }
std::string_view debug_name(TaskStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::string_view debug_name(TaskStage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }
std::string_view debug_name(TaskSource source) { return source == TaskSource::Gui ? "Gui" : "Mcp"; }

std::uint64_t now_unix_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

FileKind file_kind_from_name(std::string_view file_name) {
  auto name = last_component(file_name);
  if (!name) return FileKind::Audio;
  auto dot = name->rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".mp4" is audio while "clip.MP4" gives
  // "mp4" and is video. Only the last dot counts: "clip.mp4.wav" is audio.
  if (dot == std::string_view::npos || dot == 0) return FileKind::Audio;
  std::string_view extension = name->substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return FileKind::Audio;
  std::string lower = ascii_lower(extension);
  bool video = std::ranges::find(kVideoExtensions, std::string_view(lower)) != kVideoExtensions.end();
  return video ? FileKind::Video : FileKind::Audio;
}

std::expected<TaskRecord, std::string> create_task_record(const NewTaskInput& input, TaskSource source) {
  std::string_view path = text::trim_white_space(input.file_path);
  if (path.empty()) return std::unexpected(std::string("file_path is required"));

  TaskRecord record;
  record.id = id::uuid_v7();
  record.file_path = std::string(path);
  // Trimming serves only the blank test; a name that passes is stored with its outer spaces.
  if (input.file_name && !text::trim_white_space(*input.file_name).empty()) {
    record.file_name = *input.file_name;
  } else {
    // A path without a last component, such as "/" or "..", becomes the name itself, so the name
    // is never empty.
    record.file_name = std::string(last_component(path).value_or(path));
  }
  // The guess uses the chosen name, not the path: "/in/a.mp4" sent with the name "Notes" and no
  // kind counts as audio.
  record.file_kind = input.file_kind.value_or(file_kind_from_name(record.file_name));
  record.file_size = input.file_size;
  record.speaker_diarization_enabled = input.speaker_diarization_enabled;
  record.source = source;
  record.status = TaskStatus::Queued;
  record.progress = 0;
  record.message = "等待开始";
  record.created_at_ms = now_unix_ms();
  record.language = input.language;
  return record;
}

std::expected<void, std::string> mark_started(TaskRecord& record) {
  if (record.status != TaskStatus::Queued) {
    return std::unexpected(fmt::format("task {} cannot start from {}", record.id, debug_name(record.status)));
  }
  record.status = TaskStatus::Processing;
  record.stage = TaskStage::Preparing;
  // A queued record holds 0, so a started task shows at least 1.
  record.progress = std::max<std::uint8_t>(record.progress, 1);
  record.message = "准备转录";
  record.error.reset();
  record.started_at_ms = now_unix_ms();
  return {};
}

std::expected<void, std::string> update_progress(TaskRecord& record, std::uint8_t progress, TaskStage stage,
                                                 std::string message) {
  if (record.status != TaskStatus::Processing) {
    return std::unexpected(fmt::format("task {} cannot update progress from {}", record.id, debug_name(record.status)));
  }
  // Progress never goes back and stops at 99: at 40, a report of 30 leaves 40 and a report of 100
  // gives 99. Stage and message still change when the number does not.
  record.progress = std::max(record.progress, std::min<std::uint8_t>(progress, 99));
  record.stage = stage;
  record.message = std::move(message);
  return {};
}

// Checks no status, so a task can fail while still queued, as when the queue refuses its id.
// Progress stays where the run stopped.
void mark_failed(TaskRecord& record, TaskError error) {
  record.status = TaskStatus::Failed;
  record.stage.reset();
  record.message = "转录失败";
  record.error = std::move(error);
  record.failed_at_ms = now_unix_ms();
}

std::expected<void, std::string> reset_for_retry(TaskRecord& record) {
  if (record.status != TaskStatus::Failed) {
    return std::unexpected(fmt::format("task {} cannot retry from {}", record.id, debug_name(record.status)));
  }
  record.status = TaskStatus::Queued;
  record.stage.reset();
  // Needed because later steps only raise progress: a run that failed at 60 would otherwise start
  // again at 60. The old started_at_ms remains until mark_started overwrites it.
  record.progress = 0;
  record.message = "等待重试";
  record.error.reset();
  record.failed_at_ms.reset();
  return {};
}

// The cast copies only the base part, which drops the language. The copy is independent of the
// record and stays usable after the store's lock is released.
TranscriptionTask task_snapshot(const TaskRecord& record) { return static_cast<const TranscriptionTask&>(record); }

nlohmann::ordered_json to_json(const TaskError& error) {
  nlohmann::ordered_json out;
  out["code"] = error.code;
  out["message"] = error.message;
  return out;
}

nlohmann::ordered_json to_json(const TranscriptionTask& task) {
  // An empty optional becomes JSON null, so its key is present in every snapshot.
  auto optional = [](const auto& value) -> nlohmann::ordered_json {
    if (!value) return nullptr;
    return *value;
  };
  nlohmann::ordered_json out;
  out["id"] = task.id;
  out["file_path"] = task.file_path;
  out["file_name"] = task.file_name;
  out["file_kind"] = history::file_kind_text(task.file_kind);
  out["file_size"] = optional(task.file_size);
  out["speaker_diarization_enabled"] = task.speaker_diarization_enabled;
  out["source"] = task_source_text(task.source);
  out["status"] = task_status_text(task.status);
  out["progress"] = task.progress;
  out["stage"] = task.stage ? nlohmann::ordered_json(task_stage_text(*task.stage)) : nullptr;
  out["message"] = optional(task.message);
  out["error"] = task.error ? to_json(*task.error) : nullptr;
  out["created_at_ms"] = task.created_at_ms;
  out["started_at_ms"] = optional(task.started_at_ms);
  out["failed_at_ms"] = optional(task.failed_at_ms);
  return out;
}

}  // namespace brevo::task
