/*
 * Registers the commands that read and change the update check at start-up. Each handler takes the
 * SettingsManager from the module state, calls the matching command function and answers with the
 * section as JSON.
 */
#include "settings/software_update/software_update_rows.h"

#include "base/core/command_rows.h"
#include "settings/settings_module.h"
#include "settings/software_update/software_update_settings.h"
#include "settings/software_update/software_update_settings_command.h"

namespace brevo::settings::software_update {

void register_software_update_commands(CommandTable& table) {
  using enum RunMode;
  table.add(
      "get_software_update_settings", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        return CommandOutcome(software_update_settings_to_json(get_software_update_settings(*state->manager)));
      },
      Effect::ReadsOnly);
  table.add("set_update_check_on_startup_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(enabled, args.arg<bool>("enabled"));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    // On success the answer is built from the section as saved, not from the argument; a failed
    // save is answered with its error.
    return reply(set_update_check_on_startup_enabled(*state->manager, enabled), software_update_settings_to_json);
  });
}

}  // namespace brevo::settings::software_update
