#pragma once

#include <string_view>

#include "base/core/command_rows.h"

// Rows of modules that are not part of this build yet: each answers after reading its
// arguments as the module will, so the front end already meets the final table. A module that
// lands takes its rows into its own folder.
namespace brevo {

void register_core_commands(CommandTable& table);

// The answer of a command whose module is not part of this build.
CommandOutcome module_not_built(std::string_view command);

}  // namespace brevo
