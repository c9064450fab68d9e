#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the MCP tools need of the file-transcription task service, and nothing more: the task
// service itself stands behind it in the program (task_service_gateway.h), a store filled by
// hand in the tools' tests.
namespace brevo::mcp {

// One file an agent submits: an absolute path already checked to be a regular file.
struct SubmitFile {
  std::string path;
  std::uint64_t size = 0;
  bool speaker_diarization_enabled = false;
};

struct TaskFailure {
  std::string code;
  std::string message;
};

// The fields of a task in the task store that the tools report.
struct TaskView {
  std::string id;
  std::string status;  // "queued", "processing" or "failed"
  std::uint8_t progress = 0;
  std::optional<std::string> stage;  // "preparing", "decoding", ...
  std::optional<TaskFailure> error;
};

class TaskGateway {
 public:
  virtual ~TaskGateway() = default;
  // Submits every file as a task with the source "mcp"; the ids in the order of the files, or
  // the task service's user message.
  virtual std::expected<std::vector<std::string>, std::string> submit_tasks(const std::vector<SubmitFile>& files) = 0;
  // A copy of every task in the task store, oldest first.
  virtual std::vector<TaskView> list_tasks() = 0;
};

}  // namespace brevo::mcp
