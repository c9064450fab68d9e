#pragma once

#include "base/core/command_table.h"

namespace brevo::auth {

// has_access_token and send_email_code; the rows that also touch the user's cached record
// belong to the user module.
void register_auth_commands(CommandTable& table);

}  // namespace brevo::auth
