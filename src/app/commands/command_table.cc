/*
 * Builds a command table by handing it to each register function in turn, and supplies the failure
 * answer shared by pending rows. The result is a pointer to const, so rows are added only while
 * building.
 */
#include "app/commands/register.h"
#include "app/dispatch/dispatcher.h"
#include "app/error/system_error.h"

namespace brevo {

// The command name leads the text, as in `list_history: module not available`.
CommandOutcome module_not_built(std::string_view command) {
  return app_failure(AppError(SystemError::internal(std::string(command) + ": module not available")));
}

std::shared_ptr<const CommandTable> build_command_table() {
  auto table = std::make_shared<CommandTable>();
  register_core_commands(*table);
  register_settings_commands(*table);
  register_history_commands(*table);
  register_speech_commands(*table);
  register_model_commands(*table);
  register_task_commands(*table);
  register_recording_commands(*table);
  register_auth_commands(*table);
  register_byok_commands(*table);
  register_ai_content_commands(*table);
  register_mcp_commands(*table);
  register_analytics_commands(*table);
  return table;
}

}  // namespace brevo
