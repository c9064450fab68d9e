/*
 * Registers two sign-in commands, each of which reads its named arguments and the shared module
 * state, calls the service function and wraps its result as a reply.
 */
#include "auth/auth_rows.h"

#include "auth/log_channels.h"
#include "auth/login_service.h"
#include "base/core/command_rows.h"

namespace brevo::auth {

void register_auth_commands(CommandTable& table) {
  using enum RunMode;
  // The handler waits for the service's answer, for as long as the client's total_timeout allows.
  table.add("send_email_code", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(email, args.arg<std::string>("email"));
    BREVO_READ(locale, args.arg<std::string>("locale"));
    BREVO_READ(state, args.state<AuthModuleState>("state"));
    // Logs the length in bytes, which keeps the address itself out of the log.
    log::info(logs::kCommand, "[auth][command] send_email_code email_len={}", email.size());
    return reply(send_email_code(args.app(), *state, email, locale));
  });
  table.add("has_access_token", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<AuthModuleState>("state"));
    return reply(has_access_token(*state), [](bool present) { return present; });
  });
}

}  // namespace brevo::auth
