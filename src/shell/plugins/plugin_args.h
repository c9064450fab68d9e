/*
 * Helpers with which command handlers read arguments and build answers. BREVO_PLUGIN_READ returns
 * from the enclosing handler at the first failed read, so reads belong before any side effect. It
 * expands to several statements and cannot be the body of an unbraced if.
 */
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/core/command.h"
#include "base/core/command_args.h"

namespace brevo::shell {

// An argument the call may leave out (or send as null).
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const CommandCall& call, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  // A payload that is not a JSON object counts as having no arguments, not as an error.
  if (json == nullptr || !json->is_object()) return std::optional<T>{};
  auto found = json->find(key);
  if (found == json->end() || found->is_null()) return std::optional<T>{};
  // Present values take the same reader as required ones, so failures read alike.
  auto value = CommandArgs(call).arg<T>(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

inline CommandOutcome plugin_ok(nlohmann::ordered_json value = nullptr) { return CommandOutcome(std::move(value)); }

inline CommandOutcome plugin_failure(std::string text) {
  // std::unexpect selects the error side; without it the text would be built as a success.
  return CommandOutcome(std::unexpect, nlohmann::ordered_json(std::move(text)));
}

inline std::string invalid_arg(const CommandCall& call, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, detail);
}

// Like BREVO_READ, for facility commands.
#define BREVO_PLUGIN_READ(name, expr)                                           \
  auto name##_read = (expr);                                                    \
  if (!name##_read) return ::brevo::shell::plugin_failure(name##_read.error()); \
  auto& name = *name##_read

}  // namespace brevo::shell
