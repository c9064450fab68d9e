/*
 * Binds five command names to the session and user record functions and turns their results into
 * command replies. Each handler reads its arguments and module states first, then calls one
 * function and hands its result to a reply helper. A session command with nothing to return
 * replies null when it succeeds, and a record query does the same when there is no record.
 */
#include "user/user_rows.h"

#include "base/core/command_rows.h"
#include "base/error/app_error.h"
#include "user/log_channels.h"
#include "user/session.h"

namespace brevo::user {

namespace {

CommandOutcome reply_session(const std::expected<void, SessionError>& result) {
  if (result) return reply_null();
  // The error holds one of two types; visiting it lets AppError be built from whichever is there,
  // so both share one path.
  return std::visit([](const auto& error) { return app_failure(AppError(error)); }, result.error());
}

nlohmann::ordered_json user_or_null(const std::optional<CachedUserInfo>& info) {
  return info ? cached_user_info_json(*info) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_user_commands(CommandTable& table) {
  using enum RunMode;
  table.add("email_login", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(email, args.arg<std::string>("email"));
    BREVO_READ(code, args.arg<std::string>("code"));
    BREVO_READ(state, args.state<auth::AuthModuleState>("authState"));
    return reply(email_login_command(args.app(), *state, email, code), login_status_json);
  });
  table.add("logout", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<auth::AuthModuleState>("authState"));
    log::info(logs::kAuthCommand, "[auth][command] logout");
    return reply_session(clear_session(args.app(), *state));
  });
  table.add("delete_account", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(code, args.arg<std::string>("code"));
    BREVO_READ(state, args.state<auth::AuthModuleState>("authState"));
    return reply_session(delete_account(args.app(), *state, code));
  });
  table.add("get_user_info", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<UserModuleState>("state"));
    log::info(logs::kCommand, "[user][command] get_user_info");
    // Reads the cache file only, so the reply may be older than the service's record;
    // sync_user_info is the command that fetches.
    return reply(state->repository.load(), user_or_null);
  });
  table.add("sync_user_info", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(auth_state, args.state<auth::AuthModuleState>("authState"));
    BREVO_READ(user_state, args.state<UserModuleState>("userState"));
    log::info(logs::kCommand, "[user][command] sync_user_info");
    return reply(fetch_user_info(*auth_state, *user_state), user_or_null);
  });
}

}  // namespace brevo::user
