#include "recording/recording_error.h"

#include "recording/log_channels.h"

namespace brevo::recording {

namespace {

using enum RecordingError::Kind;

constexpr auto kCases = make_error_table<TranscriptionFailed>({
    {NoMicrophone, "415001", "没有可用的麦克风"},
    {MicrophoneUnavailable, "415002", "无法打开麦克风，请检查麦克风权限"},
    {MicrophoneDisconnected, "415003", "麦克风已断开，录音已停止"},
    {WriteFailed, "415004", "录音文件写入失败"},
    {Unsupported, "415005", "当前设备暂不支持录音"},
    {NoSpeech, "415006", "没有识别到语音"},
    {AlreadyActive, "415007", "已有录音正在进行"},
    {NotActive, "415008", "没有正在进行的录音"},
    {SystemAudioUnavailable, "415009", "无法录制电脑播放的声音"},
    {SystemAudioDisconnected, "415010", "播放设备已断开，录音已停止"},
    {NoSound, "415011", "没有收到声音"},
    {MicrophonePermissionRefused, "415012", "没有麦克风权限"},
    {SystemAudioPermissionRefused, "415013", "没有录制系统声音的权限"},
    {TranscriptionFailed, "415014", "部分内容未能转写，录音会保留"},
});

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

RecordingError logged(RecordingError::Kind kind, std::string_view line, std::string_view text) {
  log::error(logs::kError, "{}{}", line, text);
  return RecordingError(kind, std::string(text));
}

}  // namespace

std::span<const ErrorCase<RecordingError::Kind>> RecordingError::cases() { return kCases.cases(); }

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

std::string_view RecordingError::code() const { return kCases[kind_].code; }

std::string RecordingError::message() const { return std::string(kCases[kind_].message); }

std::string RecordingError::debug_string() const {
  std::string out(kNames[static_cast<std::size_t>(kind_)]);
  if (!has_detail(kind_)) return out;
  out += " { detail: \"";
  for (char c : detail_) {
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
