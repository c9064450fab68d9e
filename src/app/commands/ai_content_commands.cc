/*
 * Registers the AI content commands as pending rows, listing for each the arguments and managed
 * state it declares.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_ai_content_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "start_ai_generation", Task,
              {pending_string("taskId"), pending_record("selection", "struct ModelSelection"),
               pending_string("speakerLabel"), pending_state("state", "AiContentModuleState")});
  add_pending(table, "get_ai_content_state", Task,
              {pending_string("taskId"), pending_state("state", "AiContentModuleState")});
  // Credits depend on the signed-in state, so this row names AuthModuleState and no task.
  add_pending(table, "get_ai_credits", Task, {pending_state("auth", "AuthModuleState")});
}

}  // namespace brevo
