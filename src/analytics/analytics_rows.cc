#include "analytics/analytics_rows.h"

#include "analytics/analytics_module.h"
#include "analytics/frontend_events.h"
#include "base/core/command_rows.h"

namespace brevo::analytics {

void register_analytics_commands(CommandTable& table) {
  using enum RunMode;
  // Never fails once its arguments are read: an event that does not parse is dropped silently.
  table.add("track_event", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(name, args.arg<std::string>("name"));
    BREVO_READ(props, args.arg<nlohmann::json>("props"));
    auto event = parse_frontend_event(name, props);
    auto state = args.app().states().get<AnalyticsModuleState>();
    if (event && state) {
      auto [event_name, event_props] = frontend_event_parts(*event);
      state->runtime->enqueue(std::move(event_name), std::move(event_props));
    }
    return reply_null();
  });
}

}  // namespace brevo::analytics
