#pragma once

#include "base/core/command_table.h"

namespace brevo::settings::general {

// The general settings' rows of the command table.
void register_general_settings_commands(CommandTable& table);

}  // namespace brevo::settings::general
