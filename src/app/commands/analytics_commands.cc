#include "app/commands/pending.h"

namespace brevo {

void register_analytics_commands(CommandTable& table) {
  using enum RunMode;
  // The analytics intake never fails; until the analytics module exists an event is dropped.
  table.add("track_event", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(name, args.arg<std::string>("name"));
    BREVO_READ(props, args.arg<nlohmann::json>("props"));
    (void)name;
    (void)props;
    return reply_null();
  });
}

}  // namespace brevo
