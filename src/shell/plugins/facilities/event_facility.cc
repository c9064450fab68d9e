#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

// The page receives every event over GET /ipc/events and filters by name itself; listen only
// checks the name and hands out the id that unlisten later names.
void register_event_facility(PluginRegistry& registry, const PluginServices& services) {
  auto hub = services.events;
  registry.add("event", "listen", [hub](const CommandCall& call) {
    BREVO_PLUGIN_READ(event, CommandArgs(call).arg<std::string>("event"));
    if (!EventHub::valid_event_name(event)) {
      return plugin_failure(
          invalid_arg(call, "event", "only alphanumeric characters and '-', '/', ':', '_' are permitted"));
    }
    return plugin_ok(hub->next_listener_id());
  });
  registry.add("event", "unlisten", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(event, CommandArgs(call).arg<std::string>("event"));
    BREVO_PLUGIN_READ(id, CommandArgs(call).arg<std::uint64_t>("eventId"));
    (void)event;
    (void)id;
    return plugin_ok();
  });
  auto emit = [hub](const CommandCall& call) {
    BREVO_PLUGIN_READ(event, CommandArgs(call).arg<std::string>("event"));
    BREVO_PLUGIN_READ(payload, optional_arg<nlohmann::json>(call, "payload"));
    auto sent = hub->emit(event, payload.value_or(nullptr));
    if (!sent) return plugin_failure(sent.error());
    return plugin_ok();
  };
  registry.add("event", "emit", emit);
  registry.add("event", "emit_to", emit);  // one window, one page: every target is that page
}

}  // namespace brevo::shell
