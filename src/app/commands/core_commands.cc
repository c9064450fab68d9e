/*
 * Registers export_logs, which reads the target path and passes it to diagnostics::export_logs,
 * returning that result as the reply.
 */
#include "app/commands/register.h"
#include "app/diagnostics/log_export.h"

namespace brevo {

void register_core_commands(CommandTable& table) {
  table.add("export_logs", RunMode::Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(path, args.path("path"));
    return reply(diagnostics::export_logs(args.app(), path));
  });
}

}  // namespace brevo
