#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error/module_error.h"
#include "model/model_error.h"

namespace brevo::task {

enum class TranscriptionErrorKind {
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

// The error of one task's run. It never answers a command: its code and message become the
// failed task's TaskError; the detail only reaches the worker's failure line.
class TranscriptionError final : public ModuleError<TranscriptionError, TranscriptionErrorKind> {
 public:
  // The module's own variants (all but Model), in the order of Kind.
  static constexpr auto kCases = make_error_table<Kind::Failed>({
      {Kind::FileNotFound, "409001", "文件不存在或已被移动"},
      {Kind::FfmpegMissing, "409002", "缺少音频组件"},
      {Kind::NoAudioTrack, "409003", "文件中没有音频轨道"},
      {Kind::EmptyAudio, "409004", "文件中没有可转写的音频内容"},
      {Kind::DecodeFailed, "409005", "音频解码失败，文件可能已损坏或格式不受支持"},
      {Kind::NoSpeech, "409006", "没有检测到人声"},
      {Kind::SpeechDetectionFailed, "409007", "语音检测失败"},
      {Kind::SpeakerDiarizationFailed, "409008", "说话人区分失败"},
      {Kind::RecognitionFailed, "409009", "语音识别失败"},
      {Kind::InferenceFailed, "409010", "语音识别失败"},
      {Kind::ResultSaveFailed, "409011", "转录结果保存失败"},
      {Kind::InvalidState, "409012", "当前任务状态无效"},
      {Kind::Failed, "409900", "转录失败"},
  });

  explicit TranscriptionError(Kind kind, std::string detail = {}) : ModuleError(kind, std::move(detail)) {}
  TranscriptionError(model::ModelError error)  // NOLINT(google-explicit-constructor): a conversion
      : ModuleError(Kind::Model), model_(std::move(error)) {}

  // The carried model error of Model, nullptr otherwise.
  const CodedError* carried() const { return model_ ? &*model_ : nullptr; }

  // "DecodeFailed { detail: \"...\" }", "NoSpeech", "Model(<model error>)".
  std::string debug() const;

  friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;

 private:
  std::optional<model::ModelError> model_;
};

std::string transcription_error_code(const TranscriptionError& error);
std::string transcription_error_message(const TranscriptionError& error);

}  // namespace brevo::task
