/*
 * Registers the model commands as pending rows, which check their reads and then answer
 * module_not_built, so no model is downloaded, deleted or selected here. Arguments come before the
 * state, so a bad modelId is reported ahead of an absent ModelModuleState.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_model_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "get_model_state", Task, {pending_state("state", "ModelModuleState")});
  add_pending(table, "check_default_model", Task, {pending_state("state", "ModelModuleState")});
  add_pending(table, "get_default_model_languages", Task, {pending_state("state", "ModelModuleState")});
  add_pending(table, "download_model", Task, {pending_string("modelId"), pending_bool("repair"), pending_app("appHandle"), pending_state("state", "ModelModuleState")});
  add_pending(table, "delete_model", Task, {pending_string("modelId"), pending_app("appHandle"), pending_state("state", "ModelModuleState")});
  add_pending(table, "select_default_model", Task, {pending_string("modelId"), pending_app("appHandle"), pending_state("state", "ModelModuleState")});
  add_pending(table, "change_model_root", Task, {pending_string("newRoot"), pending_app("appHandle"), pending_state("state", "ModelModuleState")});
  // Unlike the other rows, this one requires SettingsModuleState, under the key `settings`, and
  // not ModelModuleState.
  add_pending(table, "open_model_root", Task, {pending_app("appHandle"), pending_state("settings", "SettingsModuleState")});
  add_pending(table, "get_model_download_progress", Inline, {pending_state("state", "ModelModuleState")});
}

}  // namespace brevo
