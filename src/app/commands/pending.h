#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "app/commands/register.h"

namespace brevo {

// One read of a row whose module is not part of this build: arguments are read by their
// JSON kind, states by name (so a missing module answers the not-managed text).
struct PendingRead {
  enum class Kind { String, Bool, U64, StringArray, Any, Record, State, App };
  Kind kind;
  std::string_view key;
  std::string_view state_name = {};  // for Record: the record's name, e.g. "struct ModelSelection"
};

inline PendingRead pending_string(std::string_view key) { return {PendingRead::Kind::String, key}; }
inline PendingRead pending_bool(std::string_view key) { return {PendingRead::Kind::Bool, key}; }
inline PendingRead pending_u64(std::string_view key) { return {PendingRead::Kind::U64, key}; }
inline PendingRead pending_strings(std::string_view key) { return {PendingRead::Kind::StringArray, key}; }
inline PendingRead pending_any(std::string_view key) { return {PendingRead::Kind::Any, key}; }
// A named record of another module: any JSON object passes here (its members are the owning
// module's to check); null and every other kind fail as the record's reader would.
inline PendingRead pending_record(std::string_view key, std::string_view record_name) {
  return {PendingRead::Kind::Record, key, record_name};
}
inline PendingRead pending_state(std::string_view key, std::string_view state) {
  return {PendingRead::Kind::State, key, state};
}
inline PendingRead pending_app(std::string_view key) { return {PendingRead::Kind::App, key}; }

// A row that reads what the table names and then answers the core's internal error.
void add_pending(CommandTable& table, std::string_view name, RunMode mode, std::initializer_list<PendingRead> reads);

}  // namespace brevo
