/*
 * Registers the byok commands as pending rows: each checks its reads through add_pending and then
 * answers module_not_built, so nothing is stored, revealed or tested here. ByokModuleState comes
 * first in every row, which puts its error ahead of any argument error.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_byok_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "get_ai_settings", Task, {pending_state("state", "ByokModuleState")});
  add_pending(table, "save_byok_provider", Task,
              {pending_state("state", "ByokModuleState"), pending_record("input", "struct SaveByokProviderInput")});
  add_pending(table, "reveal_byok_api_key", Task,
              {pending_state("state", "ByokModuleState"), pending_string("providerId")});
  // If the state and providerId would both fail, the caller sees only the state's error, because
  // reading stops at the first failure.
  add_pending(table, "delete_byok_provider", Task,
              {pending_state("state", "ByokModuleState"), pending_string("providerId")});
  add_pending(table, "delete_byok_api_key", Task,
              {pending_state("state", "ByokModuleState"), pending_string("providerId")});
  add_pending(table, "set_default_ai_model", Task,
              {pending_state("state", "ByokModuleState"), pending_record("selection", "struct ModelSelection")});
  add_pending(table, "test_byok_connection", Task,
              {pending_state("state", "ByokModuleState"), pending_record("input", "struct TestByokConnectionInput")});
  add_pending(table, "list_byok_models", Task,
              {pending_state("state", "ByokModuleState"), pending_record("input", "struct ListByokModelsInput")});
}

}  // namespace brevo
