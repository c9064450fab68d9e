#pragma once

#include "base/core/command_table.h"

namespace brevo::history {

// The transcript store's rows of the command table.
void register_history_commands(CommandTable& table);

}  // namespace brevo::history
