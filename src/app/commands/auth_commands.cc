/*
 * Registers the sign-in, account and user info commands as pending rows with the arguments and
 * states they declare.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_auth_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "send_email_code", Task,
              {pending_string("email"), pending_string("locale"), pending_state("state", "AuthModuleState")});
  add_pending(table, "email_login", Task,
              {pending_app("app"), pending_string("email"), pending_string("code"),
               pending_state("authState", "AuthModuleState")});
  add_pending(table, "logout", Task, {pending_app("app"), pending_state("authState", "AuthModuleState")});
  add_pending(table, "delete_account", Task,
              {pending_app("app"), pending_string("code"), pending_state("authState", "AuthModuleState")});
  // The one Inline row here; the others run as Task.
  add_pending(table, "has_access_token", Inline, {pending_state("state", "AuthModuleState")});
  add_pending(table, "get_user_info", Task, {pending_state("state", "UserModuleState")});
  // Needs both states, unlike get_user_info, and so labels them authState and userState where a
  // row with one state may say just state.
  add_pending(table, "sync_user_info", Task,
              {pending_state("authState", "AuthModuleState"), pending_state("userState", "UserModuleState")});
}

}  // namespace brevo
