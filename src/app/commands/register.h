#pragma once

#include "app/dispatch/command_table.h"

namespace brevo {

// Each module's rows of the command table, in the order the table lists them.
void register_core_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_history_commands(CommandTable& table);
void register_speech_commands(CommandTable& table);
void register_model_commands(CommandTable& table);
void register_task_commands(CommandTable& table);
void register_recording_commands(CommandTable& table);
void register_auth_commands(CommandTable& table);
void register_byok_commands(CommandTable& table);
void register_ai_content_commands(CommandTable& table);
void register_mcp_commands(CommandTable& table);
void register_analytics_commands(CommandTable& table);

// Answers of bodies, written once here so every module file reads the same.
inline CommandOutcome reply_null() { return CommandOutcome(nlohmann::ordered_json(nullptr)); }

template <class T, class E, class ToJson>
CommandOutcome reply(const std::expected<T, E>& result, ToJson to_json) {
  if (!result) return app_failure(AppError(result.error()));
  return CommandOutcome(nlohmann::ordered_json(to_json(*result)));
}

template <class E>
CommandOutcome reply(const std::expected<void, E>& result) {
  if (!result) return app_failure(AppError(result.error()));
  return reply_null();
}

// The answer of a command whose module is not part of this build.
CommandOutcome module_not_built(std::string_view command);

}  // namespace brevo
