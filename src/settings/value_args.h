#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/general_values.h"

namespace brevo::settings {

// Decoders of settings values that arrive as command arguments (already parsed JSON). The
// failure is the reader's message without a position.
std::expected<UiTheme, std::string> decode_ui_theme(const nlohmann::json& value);
std::expected<TranscribeLanguage, std::string> decode_transcribe_language(const nlohmann::json& value);
std::expected<RecordingSource, std::string> decode_recording_source(const nlohmann::json& value);

}  // namespace brevo::settings
