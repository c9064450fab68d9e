#pragma once

#include "base/core/command_table.h"

namespace brevo::settings::software_update {

// The software update settings' rows of the command table.
void register_software_update_commands(CommandTable& table);

}  // namespace brevo::settings::software_update
