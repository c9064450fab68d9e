#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error/error_table.h"
#include "model/model_error.h"

namespace brevo::task {

// The error of one task's run. It never answers a command: its code and message become the
// failed task's TaskError; the detail only reaches the worker's failure line.
class TranscriptionError {
 public:
  enum class Kind {
    FileNotFound,
    FfmpegMissing,
    NoAudioTrack,
    EmptyAudio,
    DecodeFailed,
    NoSpeech,
    SpeechDetectionFailed,
    SpeakerDiarizationFailed,
    RecognitionFailed,
    InferenceFailed,
    ResultSaveFailed,
    InvalidState,
    Failed,
    // A model failure carried unchanged: code and message are the model error's own.
    Model,
  };

  explicit TranscriptionError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  TranscriptionError(model::ModelError error)  // NOLINT(google-explicit-constructor): a conversion
      : kind_(Kind::Model), model_(std::move(error)) {}

  // The module's own variants (all but Model), in the order of Kind.
  static std::span<const ErrorCase<Kind>> cases();

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  std::string code() const;
  std::string message() const;
  // "DecodeFailed { detail: \"...\" }", "NoSpeech", "Model(<model error>)".
  std::string debug() const;

 private:
  Kind kind_;
  std::string detail_;
  std::optional<model::ModelError> model_;
};

std::string transcription_error_code(const TranscriptionError& error);
std::string transcription_error_message(const TranscriptionError& error);

}  // namespace brevo::task
