#pragma once

#include <expected>

#include "base/core/command_args.h"
#include "base/core/command_table.h"

// What a module's rows of the command table share: each module registers its rows with
// `register_<module>_commands(CommandTable&)`, reads its arguments with BREVO_READ and answers
// with these helpers, so every row reads the same.
namespace brevo {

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

}  // namespace brevo
