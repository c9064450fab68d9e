#pragma once

#include "base/core/command_table.h"

namespace brevo::byok {

// The provider, key, connection-test and model-listing commands.
void register_byok_commands(CommandTable& table);

}  // namespace brevo::byok
