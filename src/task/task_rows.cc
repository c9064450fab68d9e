/*
 * Connects the task commands to the command table. Each handler fetches the managed state, passes
 * its service to the matching command function and turns the result into an outcome. Argument
 * names such as "taskId" are part of the contract with the caller, so renaming one here breaks
 * existing calls.
 */
#include "task/task_rows.h"

#include "base/core/command_rows.h"
#include "task/task_commands.h"
#include "task/task_module.h"

namespace brevo::task {

namespace {

nlohmann::ordered_json tasks_json(const std::vector<TranscriptionTask>& tasks) {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& task : tasks) out.push_back(to_json(task));
  return out;
}

nlohmann::ordered_json task_ids_json(const std::vector<std::string>& ids) {
  nlohmann::ordered_json out;
  out["task_ids"] = ids;
  return out;
}

}  // namespace

void register_task_commands(CommandTable& table) {
  using enum RunMode;

  table.add("import_media", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(paths, args.paths("paths"));
    BREVO_READ(state, args.state<TaskModuleState>("state"));
    // The extra function shapes the successful result, wrapping the new ids in an object under
    // task_ids.
    return reply(import_media(args.app(), state->service, paths), task_ids_json);
  });

  table.add(
      "list_active_tasks", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<TaskModuleState>("state"));
        // The list comes back without an error case, so the outcome is built directly.
        return CommandOutcome(tasks_json(list_active_tasks(state->service)));
      },
      Effect::ReadsOnly);

  table.add("discard_task", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(state, args.state<TaskModuleState>("state"));
    return reply(discard_task(state->service, task_id));
  });

  table.add("retry_task", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(state, args.state<TaskModuleState>("state"));
    return reply(retry_task(state->service, task_id));
  });
}

}  // namespace brevo::task
