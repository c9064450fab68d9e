/*
 * Adds the four task commands to the given command table.
 */
#pragma once

#include "base/core/command_table.h"

namespace brevo::task {

void register_task_commands(CommandTable& table);

}  // namespace brevo::task
