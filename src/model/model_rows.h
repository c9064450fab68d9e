#pragma once

#include "base/core/command_table.h"

namespace brevo::model {

// The model commands: state, default choice and languages, download and its progress,
// deletion, and the model folder.
void register_model_commands(CommandTable& table);

}  // namespace brevo::model
