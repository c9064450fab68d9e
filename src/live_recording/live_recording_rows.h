#pragma once

#include "base/core/command_rows.h"

namespace brevo::live_recording {

// Devices, the recording folder, the permission panes and the six live-session commands.
void register_live_recording_commands(CommandTable& table);

}  // namespace brevo::live_recording
