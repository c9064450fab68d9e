#pragma once

#include "base/core/command_rows.h"

namespace brevo {

// The rows the top floor owns itself (diagnostics); every module registers its own.
void register_core_commands(CommandTable& table);

}  // namespace brevo
