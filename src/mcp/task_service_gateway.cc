/*
 * Translates between the plain structs of the MCP tools and the types of the task module, in both
 * directions. Submissions go in as one batch and come back as ids or a message string; listed
 * tasks are rebuilt as views that hold text in place of enums. The adapter keeps nothing but the
 * service object, so each call asks the service afresh.
 */
#include "mcp/task_service_gateway.h"

namespace brevo::mcp {

namespace {

class TaskServiceGateway final : public TaskGateway {
 public:
  explicit TaskServiceGateway(task::TaskService service) : service_(std::move(service)) {}

  std::expected<std::vector<std::string>, std::string> submit_tasks(const std::vector<SubmitFile>& files) override {
    std::vector<task::NewTaskInput> inputs;
    inputs.reserve(files.size());
    for (const auto& file : files) {
      task::NewTaskInput input;
      input.file_path = file.path;
      input.file_size = file.size;
      input.speaker_diarization_enabled = file.speaker_diarization_enabled;
      // Agents' tasks detect the language, whatever the desktop's setting names.
      input.language = task::TranscribeLanguage::Auto;
      inputs.push_back(std::move(input));
    }
    // One call carries the whole batch, so a single error stands for all the files and no partial
    // list of ids is returned.
    auto ids = service_.submit_tasks(inputs, task::TaskSource::Mcp);
    if (!ids) return std::unexpected(task::task_service_error_message(ids.error()));
    return std::move(*ids);
  }

  std::vector<TaskView> list_tasks() override {
    std::vector<TaskView> views;
    for (const auto& task : service_.list_tasks()) {
      // Stage and error start out empty and are filled only when the task has them.
      TaskView view{task.id, task::task_status_text(task.status), task.progress, std::nullopt, std::nullopt};
      if (task.stage) view.stage = task::task_stage_text(*task.stage);
      if (task.error) view.error = TaskFailure{task.error->code, task.error->message};
      views.push_back(std::move(view));
    }
    return views;
  }

 private:
  task::TaskService service_;
};

}  // namespace

std::shared_ptr<TaskGateway> task_service_gateway(task::TaskService service) {
  return std::make_shared<TaskServiceGateway>(std::move(service));
}

}  // namespace brevo::mcp
