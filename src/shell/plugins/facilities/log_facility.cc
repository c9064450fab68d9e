#include "base/log/log.h"
#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

// Records of the page land in the application log beside the back end's, with the target
// "webview" or "webview:<location>".
void register_log_facility(PluginRegistry& registry) {
  registry.add("log", "log", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(level_number, CommandArgs(call).arg<std::uint64_t>("level"));
    BREVO_PLUGIN_READ(message, CommandArgs(call).arg<std::string>("message"));
    BREVO_PLUGIN_READ(location, optional_arg<std::string>(call, "location"));
    log::Level level;
    switch (level_number) {
      case 1:
        level = log::Level::Trace;
        break;
      case 2:
        level = log::Level::Debug;
        break;
      case 3:
        level = log::Level::Info;
        break;
      case 4:
        level = log::Level::Warn;
        break;
      case 5:
        level = log::Level::Error;
        break;
      default:
        return plugin_failure(
            invalid_arg(call, "level", fmt::format("invalid value: {}, expected 1 to 5", level_number)));
    }
    // The page's texts are outside values like any other: each is cut to the logged-value cap.
    std::string target = location && !location->empty() ? "webview:" + log::cut_logged_value(*location) : "webview";
    log::write(level, log::Channel(target), log::cut_logged_value(message));
    return plugin_ok();
  });
}

}  // namespace brevo::shell
