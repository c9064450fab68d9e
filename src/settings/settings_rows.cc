/*
 * Registers the commands that read and switch analytics and list the built-in provider presets.
 * The analytics handlers fetch the module state from the command arguments and work through its
 * SettingsManager, which does the locking and saving; the preset list uses no stored settings.
 */
#include "settings/settings_rows.h"

#include "base/analytics/analytics_event.h"
#include "base/core/command_rows.h"
#include "settings/ai/ai_settings_codec.h"
#include "settings/ai/provider_presets.h"
#include "settings/settings_module.h"

namespace brevo::settings {

void register_settings_commands(CommandTable& table) {
  using enum RunMode;
  table.add(
      "get_analytics_enabled", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("settings"));
        return CommandOutcome(
            nlohmann::ordered_json(state->manager->read([](const AppSettings& s) { return s.analytics.enabled; })));
      },
      Effect::ReadsOnly);
  // The switch is saved first; only a saved change reaches the analytics runtime.
  table.add("set_analytics_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(enabled, args.arg<bool>("enabled"));
    BREVO_READ(state, args.state<SettingsModuleState>("settings"));
    // The change touches one flag of the copy, so install_id survives switching analytics off and
    // on.
    auto saved = state->manager->update_settings([enabled](AppSettings& s) { s.analytics.enabled = enabled; });
    if (saved) analytics::apply_analytics_enabled(args.app(), enabled);
    // Answers with the flag from the saved settings; when the save failed, the same result carries
    // the error.
    return reply(saved, [](const AppSettings& s) { return s.analytics.enabled; });
  });
  table.add("list_byok_presets", Inline, [](const CommandArgs&) -> CommandOutcome {
    nlohmann::ordered_json presets = nlohmann::ordered_json::array();
    for (const auto& preset : load_builtin_presets()) presets.push_back(provider_preset_to_json(preset));
    return CommandOutcome(std::move(presets));
  });
}

}  // namespace brevo::settings
