/*
 * Turns a TranscriptionError into text: a debug form for the worker's log line, and the code and
 * message as owned strings for the failed task's record.
 */
#include "task/transcription_error.h"

#include <fmt/format.h>

namespace brevo::task {

namespace {

using enum TranscriptionError::Kind;

// Indexed by the numeric value of the kind, so the order must match TranscriptionErrorKind. A kind
// without a name here shifts later names or makes debug() read past the end.
constexpr std::string_view kNames[] = {"FileNotFound",
                                       "FfmpegMissing",
                                       "NoAudioTrack",
                                       "EmptyAudio",
                                       "DecodeFailed",
                                       "NoSpeech",
                                       "SpeechDetectionFailed",
                                       "SpeakerDiarizationFailed",
                                       "RecognitionFailed",
                                       "InferenceFailed",
                                       "ResultSaveFailed",
                                       "InvalidState",
                                       "Failed",
                                       "Model"};

// These kinds print as a bare name, even if a detail was passed in.
bool carries_detail(TranscriptionError::Kind kind) {
  return kind != FileNotFound && kind != NoAudioTrack && kind != EmptyAudio && kind != NoSpeech && kind != Model;
}

}  // namespace

std::string TranscriptionError::debug() const {
  std::string_view name = kNames[static_cast<std::size_t>(kind())];
  if (model_) return fmt::format("{}({})", name, model_->debug());
  // {:?} quotes and escapes the detail, so a line break in it cannot split the log line.
  if (carries_detail(kind())) return fmt::format("{} {{ detail: {:?} }}", name, detail());
  return std::string(name);
}

std::string transcription_error_code(const TranscriptionError& error) { return std::string(error.code()); }
std::string transcription_error_message(const TranscriptionError& error) { return error.message(); }

}  // namespace brevo::task
