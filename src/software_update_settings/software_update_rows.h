#pragma once

#include "base/core/command_table.h"

namespace brevo::software_update_settings {

// The software update settings' rows of the command table.
void register_software_update_commands(CommandTable& table);

}  // namespace brevo::software_update_settings
