#pragma once

#include "base/core/command_table.h"

namespace brevo::tray {

// The tray's rows of the command table.
void register_tray_commands(CommandTable& table);

}  // namespace brevo::tray
