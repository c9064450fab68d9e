#pragma once

#include <string>
#include <string_view>

#include "base/error/module_error.h"
#include "settings/general/recording_source.h"

namespace brevo::recording {

enum class RecordingErrorKind {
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

// The one error of everything that records: devices, capture, the mixer, the WAV file and the
// live session. The message is the fixed text of the case; `detail` (the failing component's
// own text) is for the log and the debug form only.
class RecordingError final : public ModuleError<RecordingError, RecordingErrorKind> {
 public:
  static constexpr auto kCases = make_error_table<Kind::TranscriptionFailed>({
      {Kind::NoMicrophone, "415001", "没有可用的麦克风"},
      {Kind::MicrophoneUnavailable, "415002", "无法打开麦克风，请检查麦克风权限"},
      {Kind::MicrophoneDisconnected, "415003", "麦克风已断开，录音已停止"},
      {Kind::WriteFailed, "415004", "录音文件写入失败"},
      {Kind::Unsupported, "415005", "当前设备暂不支持录音"},
      {Kind::NoSpeech, "415006", "没有识别到语音"},
      {Kind::AlreadyActive, "415007", "已有录音正在进行"},
      {Kind::NotActive, "415008", "没有正在进行的录音"},
      {Kind::SystemAudioUnavailable, "415009", "无法录制电脑播放的声音"},
      {Kind::SystemAudioDisconnected, "415010", "播放设备已断开，录音已停止"},
      {Kind::NoSound, "415011", "没有收到声音"},
      {Kind::MicrophonePermissionRefused, "415012", "没有麦克风权限"},
      {Kind::SystemAudioPermissionRefused, "415013", "没有录制系统声音的权限"},
      {Kind::TranscriptionFailed, "415014", "部分内容未能转写，录音会保留"},
  });

  explicit RecordingError(Kind kind, std::string detail = {}) : ModuleError(kind, std::move(detail)) {}

  // Whether the variant carries a detail text.
  static bool has_detail(Kind kind);

  // `Kind` alone, or `Kind { detail: "..." }` with quotes and backslashes escaped.
  std::string debug_string() const;
};

using Source = settings::RecordingSource;

// Constructors for the failures that carry a text; each writes its one ERROR line.
RecordingError open_failure(std::string_view text, const Source& source);
RecordingError stream_failure(std::string_view text, const Source& source);
RecordingError system_audio_open_failure(std::string_view text);
RecordingError wav_write_failure(std::string_view text);
RecordingError file_write_failure(std::string_view text);

}  // namespace brevo::recording
