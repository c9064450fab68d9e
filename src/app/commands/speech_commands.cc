/*
 * Registers one pending command that, having no reads, always answers module_not_built.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_speech_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "get_transcribe_runtime_state", Inline, {});
}

}  // namespace brevo
