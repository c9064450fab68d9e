/*
 * Registers the task commands as pending rows, which check their reads and then answer
 * module_not_built.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_task_commands(CommandTable& table) {
  using enum RunMode;
  // No state is required here, so only a bad `paths` argument gives a different answer.
  add_pending(table, "import_media", Task, {pending_strings("paths"), pending_app("app")});
  add_pending(table, "list_active_tasks", Task, {pending_state("state", "TaskModuleState")});
  add_pending(table, "discard_task", Task,
              {pending_string("taskId"), pending_app("app"), pending_state("state", "TaskModuleState")});
  add_pending(table, "retry_task", Task, {pending_string("taskId"), pending_state("state", "TaskModuleState")});
}

}  // namespace brevo
