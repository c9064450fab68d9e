/*
 * Specializes ArgReader for the three settings types, each handing the JSON value to its decoder
 * and returning the value or the error text unchanged. Code that reads such an argument must
 * include this header before ArgReader is first used for that type.
 */
#pragma once

#include "base/core/command_args.h"
#include "settings/value_args.h"

namespace brevo {

// Command argument readers for the settings values, with the settings reader's messages.
template <>
struct ArgReader<settings::UiTheme> {
  static std::expected<settings::UiTheme, std::string> read(const nlohmann::json& value) {
    return settings::decode_ui_theme(value);
  }
};

template <>
struct ArgReader<settings::TranscribeLanguage> {
  static std::expected<settings::TranscribeLanguage, std::string> read(const nlohmann::json& value) {
    return settings::decode_transcribe_language(value);
  }
};

template <>
struct ArgReader<settings::RecordingSource> {
  static std::expected<settings::RecordingSource, std::string> read(const nlohmann::json& value) {
    return settings::decode_recording_source(value);
  }
};

}  // namespace brevo
