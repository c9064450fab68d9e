#pragma once

#include <expected>
#include <string>

#include "history/history_error.h"

namespace brevo::history {

inline constexpr std::size_t kMaxFileNameChars = 255;
inline constexpr std::size_t kMaxSpeakerNameChars = 32;

// The display name of a transcript, trimmed; refuses empty, over-long and path-like names.
std::expected<std::string, HistoryError> validate_file_name(std::string name);
// A speaker's name, trimmed; refuses empty and over-long names and line-breaking characters.
std::expected<std::string, HistoryError> validate_speaker_name(std::string name);

}  // namespace brevo::history
