#pragma once

#include "base/core/command_table.h"

namespace brevo::ai_content {

// start_ai_generation, get_ai_content_state and get_ai_credits.
void register_ai_content_commands(CommandTable& table);

}  // namespace brevo::ai_content
