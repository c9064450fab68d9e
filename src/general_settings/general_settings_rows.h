#pragma once

#include "base/core/command_table.h"

namespace brevo::general_settings {

// The general settings' rows of the command table.
void register_general_settings_commands(CommandTable& table);

}  // namespace brevo::general_settings
