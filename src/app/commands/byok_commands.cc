#include "app/commands/pending.h"
#include "settings/ai/ai_settings_format.h"
#include "settings/ai/provider_presets.h"

namespace brevo {

void register_byok_commands(CommandTable& table) {
  using enum RunMode;
  table.add("list_byok_presets", Inline, [](const CommandArgs&) -> CommandOutcome {
    nlohmann::ordered_json presets = nlohmann::ordered_json::array();
    for (const auto& preset : settings::load_builtin_presets()) presets.push_back(settings::provider_preset_to_json(preset));
    return CommandOutcome(std::move(presets));
  });
  add_pending(table, "get_ai_settings", Task, {pending_state("state", "ByokModuleState")});
  add_pending(table, "save_byok_provider", Task, {pending_state("state", "ByokModuleState"), pending_record("input", "struct SaveByokProviderInput")});
  add_pending(table, "reveal_byok_api_key", Task, {pending_state("state", "ByokModuleState"), pending_string("providerId")});
  add_pending(table, "delete_byok_provider", Task, {pending_state("state", "ByokModuleState"), pending_string("providerId")});
  add_pending(table, "delete_byok_api_key", Task, {pending_state("state", "ByokModuleState"), pending_string("providerId")});
  add_pending(table, "set_default_ai_model", Task, {pending_state("state", "ByokModuleState"), pending_record("selection", "struct ModelSelection")});
  add_pending(table, "test_byok_connection", Task, {pending_state("state", "ByokModuleState"), pending_record("input", "struct TestByokConnectionInput")});
  add_pending(table, "list_byok_models", Task, {pending_state("state", "ByokModuleState"), pending_record("input", "struct ListByokModelsInput")});
}

}  // namespace brevo
