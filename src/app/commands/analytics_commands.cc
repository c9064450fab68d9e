#include "app/commands/pending.h"
#include "settings/settings_module.h"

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
  table.add("get_analytics_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<settings::SettingsModuleState>("settings"));
    return CommandOutcome(nlohmann::ordered_json(
        state->manager->read([](const settings::AppSettings& s) { return s.analytics.enabled; })));
  });
  // The settings side: the switch is saved and answered; the analytics runtime follows it once
  // that module exists.
  table.add("set_analytics_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(enabled, args.arg<bool>("enabled"));
    BREVO_READ(state, args.state<settings::SettingsModuleState>("settings"));
    auto saved = state->manager->update_settings([enabled](settings::AppSettings& s) { s.analytics.enabled = enabled; });
    return reply(saved, [](const settings::AppSettings& s) { return s.analytics.enabled; });
  });
}

}  // namespace brevo
