#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <variant>
#include <vector>

#include "live_recording/audio_window.h"
#include "live_recording/board.h"
#include "live_recording/wav_writer.h"
#include "recording/channel.h"
#include "recording/mixer.h"
#include "transcribe_core/vad_engine/vad_engine.h"

// The thread that owns a live recording's audio: writes every sample to the WAV file, keeps a
// window of recent audio, runs the streaming speech detector, cuts each speech segment out for
// the recogniser, meters the level, warns about a silent microphone, and obeys pause, resume
// and stop between capture runs.
namespace brevo::live_recording {

struct SpeechSegmentAudio {
  std::vector<float> samples;  // 16 kHz mono
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// One capture run's input.
struct RecorderCapture {
  recording::Receiver<recording::ChunkMessage> chunks;
  bool probe_silence = true;  // false for system audio alone, which may well be silent
};

struct PauseCommand {
  std::promise<void> ack;
};
struct ResumeCommand {
  RecorderCapture capture;
  std::promise<void> ack;
};
struct StopCommand {};
using RecorderCommand = std::variant<PauseCommand, ResumeCommand, StopCommand>;

struct RecorderOutcome {
  std::expected<void, recording::RecordingError> finished;  // finishing the WAV file
  bool heard_sound = false;                                 // any sample other than digital silence was recorded
};

class Recorder {
 public:
  static constexpr std::uint64_t kSilenceProbeSamples = 80'000;  // 5 s
  static constexpr auto kLevelEvery = std::chrono::milliseconds(100);

  Recorder(std::shared_ptr<LiveRecordingBoard> board, transcribe::SharedVadEngine vad, LiveWavWriter wav,
           recording::Sender<SpeechSegmentAudio> recognizer, std::uint64_t min_segment_ms);

  // The thread body.
  RecorderOutcome run(RecorderCapture first, recording::Receiver<RecorderCommand> commands);

 private:
  enum class Probe { Off, Probing, Reported };

  // One capture run until its channel ends.
  void capture_run(RecorderCapture capture);
  std::expected<void, recording::RecordingError> on_chunk(std::span<const float> chunk, bool& sound_this_chunk);
  void emit_speech_segments(const transcribe::SpeechRanges& ranges);
  void finish_vad();
  std::uint64_t recorded_ms() const { return total_ * 1000 / kWavRate; }

  std::shared_ptr<LiveRecordingBoard> board_;
  transcribe::SharedVadEngine vad_;
  LiveWavWriter wav_;
  recording::Sender<SpeechSegmentAudio> recognizer_;
  std::uint64_t min_segment_ms_;
  AudioWindow window_;
  std::uint64_t total_ = 0;
  std::uint64_t run_base_ = 0;
  double sum_squares_ = 0.0;
  std::uint64_t summed_ = 0;
  std::chrono::steady_clock::time_point last_level_;
  std::uint64_t silent_samples_ = 0;
  bool sound_seen_ = false;
  Probe probe_ = Probe::Off;
  std::unique_ptr<transcribe::VadStream> stream_;
  bool capture_active_ = true;
  bool heard_sound_ = false;
};

}  // namespace brevo::live_recording
