#pragma once

#include "base/core/command_table.h"

namespace brevo::user {

// The rows of the user's record and of the commands that start or end a session.
void register_user_commands(CommandTable& table);

}  // namespace brevo::user
