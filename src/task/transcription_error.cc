#include "task/transcription_error.h"

#include <fmt/format.h>

namespace brevo::task {

namespace {

using enum TranscriptionError::Kind;

// Model stands outside the table: its row only fills the enumeration's place.
constexpr auto kCases = make_error_table<Model>({
    {FileNotFound, "409001", "文件不存在或已被移动"},
    {FfmpegMissing, "409002", "缺少音频组件"},
    {NoAudioTrack, "409003", "文件中没有音频轨道"},
    {EmptyAudio, "409004", "文件中没有可转写的音频内容"},
    {DecodeFailed, "409005", "音频解码失败，文件可能已损坏或格式不受支持"},
    {NoSpeech, "409006", "没有检测到人声"},
    {SpeechDetectionFailed, "409007", "语音检测失败"},
    {SpeakerDiarizationFailed, "409008", "说话人区分失败"},
    {RecognitionFailed, "409009", "语音识别失败"},
    {InferenceFailed, "409010", "语音识别失败"},
    {ResultSaveFailed, "409011", "转录结果保存失败"},
    {InvalidState, "409012", "当前任务状态无效"},
    {Failed, "409900", "转录失败"},
    {Model, "411900", ""},
});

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

bool carries_detail(TranscriptionError::Kind kind) {
  return kind != FileNotFound && kind != NoAudioTrack && kind != EmptyAudio && kind != NoSpeech && kind != Model;
}

}  // namespace

std::span<const ErrorCase<TranscriptionError::Kind>> TranscriptionError::cases() {
  return kCases.cases().first(kCases.cases().size() - 1);
}

std::string TranscriptionError::code() const {
  if (model_) return std::string(model_->code());
  return std::string(kCases[kind_].code);
}

std::string TranscriptionError::message() const {
  if (model_) return model_->message();
  return std::string(kCases[kind_].message);
}

std::string TranscriptionError::debug() const {
  std::string_view name = kNames[static_cast<std::size_t>(kind_)];
  if (model_) return fmt::format("{}({})", name, model_->debug());
  if (carries_detail(kind_)) return fmt::format("{} {{ detail: {:?} }}", name, detail_);
  return std::string(name);
}

std::string transcription_error_code(const TranscriptionError& error) { return error.code(); }
std::string transcription_error_message(const TranscriptionError& error) { return error.message(); }

}  // namespace brevo::task
