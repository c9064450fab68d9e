#pragma once

#include <memory>
#include <string_view>

#include "base/core/command_table.h"

namespace brevo {

// Meets every front-end call of the program's own commands. Inline rows answer before invoke()
// returns; task rows move the call onto the asynchronous runtime and answer when they end.
class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<const CommandTable> table) : table_(std::move(table)) {}

  // False when no row bears the name: the call is left unanswered for the shell.
  bool invoke(CommandCall call) const;
  // True when the row of that name only reads (its work may be dropped once its caller has gone).
  bool reads_only(std::string_view name) const;

  static void run(const CommandSpec& spec, const CommandCall& call);

 private:
  std::shared_ptr<const CommandTable> table_;
};

// The whole table: every module's rows.
std::shared_ptr<const CommandTable> build_command_table();

}  // namespace brevo
