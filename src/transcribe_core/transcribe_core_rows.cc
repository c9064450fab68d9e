/*
 * Turns the speech library's runtime state into JSON and serves it as a command-table row. The
 * handler ignores its arguments, reads the state when the command is called and keeps nothing
 * between calls.
 */
#include "transcribe_core/transcribe_core_rows.h"

#include "base/core/command_rows.h"

namespace brevo::transcribe {

nlohmann::ordered_json to_json(const TranscribeRuntimeState& state) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const auto& d : state.devices) {
    devices.push_back({{"name", d.name}, {"description", d.description}, {"kind", d.kind}});
  }
  // An unset value becomes JSON null, so both loaded_ keys are present even when no model is
  // loaded.
  auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
  return {{"initialized", state.initialized},
          {"devices", std::move(devices)},
          {"loaded_backend", optional(state.loaded_backend)},
          {"loaded_device", optional(state.loaded_device)}};
}

void register_transcribe_core_commands(CommandTable& table) {
  using enum RunMode;
  // Reads the process's speech library without ever starting it.
  table.add("get_transcribe_runtime_state", Inline, [](const CommandArgs&) -> CommandOutcome {
    return CommandOutcome(to_json(SpeechLibrary::process()->runtime_state()));
  });
}

}  // namespace brevo::transcribe
