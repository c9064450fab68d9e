#include "tray/tray_rows.h"

#include "base/core/command_rows.h"
#include "tray/tray.h"

namespace brevo::tray {

void register_tray_commands(CommandTable& table) {
  using enum RunMode;
  table.add("set_tray_menu_labels", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(main_window, args.text("mainWindow", kMaxTrayLabelBytes));
    BREVO_READ(quit, args.text("quit", kMaxTrayLabelBytes));
    // Without a window (headless) no tray is built: there is no text to change, and the page,
    // which sends its texts at every start, is answered as for a tray that took them.
    auto state = args.app().states().get<TrayMenuItems>();
    if (!state) return CommandOutcome(nlohmann::ordered_json(nullptr));
    return reply(set_tray_labels(main_window, quit, *state));
  });
}

}  // namespace brevo::tray
