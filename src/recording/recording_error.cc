/*
 * Builds the recording errors that carry a component's own text and renders errors for debugging.
 * The failure constructors choose a kind, by the source where it matters, and pass through one
 * helper that logs the text and stores it as the detail. The debug form shows that detail only for
 * the kinds has_detail names.
 */
#include "recording/recording_error.h"

#include "recording/log_channels.h"

namespace brevo::recording {

namespace {

using enum RecordingError::Kind;

// Indexed by the kind's number, so the order must follow RecordingErrorKind: WriteFailed is 3 and
// finds the fourth name.
constexpr std::string_view kNames[] = {
    "NoMicrophone",
    "MicrophoneUnavailable",
    "MicrophoneDisconnected",
    "WriteFailed",
    "Unsupported",
    "NoSpeech",
    "AlreadyActive",
    "NotActive",
    "SystemAudioUnavailable",
    "SystemAudioDisconnected",
    "NoSound",
    "MicrophonePermissionRefused",
    "SystemAudioPermissionRefused",
    "TranscriptionFailed",
};

// Writes `line` and `text` as one entry, then copies `text` into the error, so the caller's view
// need only last for the call.
RecordingError logged(RecordingError::Kind kind, std::string_view line, std::string_view text) {
  log::error(logs::kError, "{}{}", line, text);
  return RecordingError(kind, std::string(text));
}

}  // namespace

// Names the kinds the constructors below produce. A new kind with a text must be added here, or
// debug_string leaves its text out.
bool RecordingError::has_detail(Kind kind) {
  switch (kind) {
    case MicrophoneUnavailable:
    case MicrophoneDisconnected:
    case WriteFailed:
    case SystemAudioUnavailable:
    case SystemAudioDisconnected:
      return true;
    default:
      return false;
  }
}

std::string RecordingError::debug_string() const {
  std::string out(kNames[static_cast<std::size_t>(kind())]);
  if (!has_detail(kind())) return out;
  out += " { detail: \"";
  for (char c : detail()) {
    // A detail of a"b comes out as a\"b. Other characters, line breaks included, pass unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\" }";
  return out;
}

RecordingError open_failure(std::string_view text, const Source& source) {
  if (source.is_system_audio()) {
    return logged(SystemAudioUnavailable, "[recording][capture] system_audio_open_failed detail=", text);
  }
  return logged(MicrophoneUnavailable, "[recording][capture] open_failed detail=", text);
}

RecordingError stream_failure(std::string_view text, const Source& source) {
  if (source.is_system_audio()) {
    return logged(SystemAudioDisconnected, "[recording][capture] system_audio_stream_failed detail=", text);
  }
  return logged(MicrophoneDisconnected, "[recording][capture] stream_failed detail=", text);
}

// Gives the same kind and log line as open_failure for a system audio source, for callers without
// a Source at hand.
RecordingError system_audio_open_failure(std::string_view text) {
  return logged(SystemAudioUnavailable, "[recording][capture] system_audio_open_failed detail=", text);
}

RecordingError wav_write_failure(std::string_view text) {
  return logged(WriteFailed, "[recording][wav] write_failed detail=", text);
}

RecordingError file_write_failure(std::string_view text) {
  return logged(WriteFailed, "[recording][wav] write_failed detail=", text);
}

}  // namespace brevo::recording
