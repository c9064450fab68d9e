#pragma once

#include <nlohmann/json.hpp>

#include "base/core/command_table.h"
#include "transcribe_core/speech_library/speech_library.h"

namespace brevo::transcribe {

// The speech core's rows of the command table: get_transcribe_runtime_state.
void register_transcribe_core_commands(CommandTable& table);

// {"initialized":…,"devices":[{"name","description","kind"}],"loaded_backend":…,"loaded_device":…}
nlohmann::ordered_json to_json(const TranscribeRuntimeState& state);

}  // namespace brevo::transcribe
