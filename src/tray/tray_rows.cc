#include "tray/tray_rows.h"

#include "base/core/command_rows.h"
#include "tray/tray.h"

namespace brevo::tray {

void register_tray_commands(CommandTable& table) {
  using enum RunMode;
  table.add("set_tray_menu_labels", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(main_window, args.arg<std::string>("mainWindow"));
    BREVO_READ(quit, args.arg<std::string>("quit"));
    BREVO_READ(state, args.state<TrayMenuItems>("state"));
    return reply(set_tray_labels(main_window, quit, *state));
  });
}

}  // namespace brevo::tray
