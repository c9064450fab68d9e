#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error/coded_error.h"
#include "base/error/error_table.h"
#include "settings/general/recording_source.h"

namespace brevo::recording {

// The one error of everything that records: devices, capture, the mixer, the WAV file and the
// live session. The message is the fixed text of the case; `detail` (the failing component's
// own text) is for the log and the debug form only.
class RecordingError final : public CodedError {
 public:
  enum class Kind {
    NoMicrophone,
    MicrophoneUnavailable,
    MicrophoneDisconnected,
    WriteFailed,
    Unsupported,
    NoSpeech,
    AlreadyActive,
    NotActive,
    SystemAudioUnavailable,
    SystemAudioDisconnected,
    NoSound,
    MicrophonePermissionRefused,
    SystemAudioPermissionRefused,
    TranscriptionFailed,
  };

  explicit RecordingError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  // Every variant with its code and message, in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();
  // Whether the variant carries a detail text.
  static bool has_detail(Kind kind);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string_view code() const override;
  std::string message() const override;
  // `Kind` alone, or `Kind { detail: "..." }` with quotes and backslashes escaped.
  std::string debug_string() const;

  friend bool operator==(const RecordingError&, const RecordingError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

using Source = settings::RecordingSource;

// Constructors for the failures that carry a text; each writes its one ERROR line.
RecordingError open_failure(std::string_view text, const Source& source);
RecordingError stream_failure(std::string_view text, const Source& source);
RecordingError system_audio_open_failure(std::string_view text);
RecordingError wav_write_failure(std::string_view text);
RecordingError file_write_failure(std::string_view text);

}  // namespace brevo::recording
