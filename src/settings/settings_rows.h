#pragma once

#include "base/core/command_table.h"

namespace brevo::settings {

// The settings' own rows of the command table: the analytics switch and the built-in AI
// provider presets (the other sections' rows live with their modules).
void register_settings_commands(CommandTable& table);

}  // namespace brevo::settings
