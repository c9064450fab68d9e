#pragma once

#include "base/core/command_table.h"

namespace brevo::analytics {

// track_event: the page's own usage events.
void register_analytics_commands(CommandTable& table);

}  // namespace brevo::analytics
