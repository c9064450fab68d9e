/*
 * Replaces the speech models with engines whose answers depend only on loudness and on flags the
 * test sets. The loader hands out transcribers built around one detector and one recogniser that
 * it keeps, so a test can steer them while a session runs. Audio pushed into a detector stream
 * comes back as time ranges, and the recogniser answers a set text whatever audio it gets. Flags
 * read from other threads are atomic, and the text has its own mutex.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "model/transcriber.h"
#include "model/transcriber_slot.h"
#include "transcribe_core/vad_engine/vad_engine.h"

// Stand-in speech engines for live-recording tests: a detector that calls loud 10 ms frames
// speech, and a recogniser that answers a fixed text (or fails on demand).
namespace brevo::live_recording::testing {

using namespace transcribe;

// Speech is a run of frames with RMS above 0.05, ended by 300 ms of quieter frames.
class LoudnessVadStream final : public VadStream {
 public:
  // Returns only the ranges that end within this call. A part-filled frame and an open run carry
  // over to the next, so the size of the pushed chunks does not change the result.
  std::expected<SpeechRanges, SpeechError> push(std::span<const float> samples) override {
    if (fail_pushes) return std::unexpected(SpeechError{SpeechError::Kind::General, "stand-in detector failed"});
    SpeechRanges done;
    for (float x : samples) {
      frame_sum_ += static_cast<double>(x) * x;
      if (++frame_fill_ < kFrame) continue;
      const bool loud = std::sqrt(frame_sum_ / kFrame) > 0.05;
      // Positions count samples at 16 kHz, so 16 make a millisecond.
      const std::uint64_t frame_end_ms = (position_ + kFrame) / 16;
      if (loud) {
        if (!open_) start_ms_ = position_ / 16;
        open_ = true;
        last_loud_end_ms_ = frame_end_ms;
      } else if (open_ && frame_end_ms - last_loud_end_ms_ >= 300) {
        // The range ends at the last loud frame, not where the silence was noticed. Speech from
        // 100 to 200 ms is reported as {100, 200} once the frame ending at 500 ms is quiet; a gap
        // of 290 ms would leave it open.
        done.push_back({start_ms_, last_loud_end_ms_});
        open_ = false;
      }
      position_ += kFrame;
      frame_sum_ = 0;
      frame_fill_ = 0;
    }
    return done;
  }
  std::expected<SpeechRanges, SpeechError> finish() override {
    // Speech still running when the audio ends is reported without waiting for 300 ms of quiet.
    // Samples of an unfinished frame are left out.
    if (open_) return SpeechRanges{{start_ms_, last_loud_end_ms_}};
    return SpeechRanges{};
  }
  bool fail_pushes = false;

 private:
  // Samples in 10 ms at 16 kHz.
  static constexpr std::uint64_t kFrame = 160;
  std::uint64_t position_ = 0;
  double frame_sum_ = 0;
  std::uint64_t frame_fill_ = 0;
  // Needed besides the start time, because a run may begin at 0 ms.
  bool open_ = false;
  std::uint64_t start_ms_ = 0;
  std::uint64_t last_loud_end_ms_ = 0;
};

class LoudnessVad final : public VadEngine {
 public:
  AudioSpec expected_audio_spec() const override { return {16000, 1}; }
  std::expected<std::unique_ptr<VadStream>, SpeechError> start_stream() override {
    if (fail_start) return std::unexpected(SpeechError{SpeechError::Kind::General, "stand-in detector cannot start"});
    auto stream = std::make_unique<LoudnessVadStream>();
    // The flag is copied here, so changing it on the engine affects only streams started later.
    stream->fail_pushes = fail_pushes;
    return stream;
  }
  // Whole-buffer detection reports no speech whatever the audio; only streams measure loudness.
  std::expected<SpeechRanges, SpeechError> detect(const AudioBuffer&) override { return SpeechRanges{}; }
  std::expected<SpeechRanges, SpeechError> detect_with_progress(const AudioBuffer&, ProgressCallback) override {
    return SpeechRanges{};
  }
  std::atomic<bool> fail_start{false};
  std::atomic<bool> fail_pushes{false};
};

// Answers `text` for every piece; fails while `fail` is set.
class ScriptedAsr final : public AsrEngine {
 public:
  AsrEngineType engine_type() const override { return AsrEngineKind::SenseVoice; }
  AudioSpec expected_audio_spec() const override { return {16000, 1}; }
  std::optional<std::size_t> max_input_samples() const override { return std::nullopt; }
  bool needs_reload() const override { return reload; }
  // Works at once on the calling thread, so the future is ready when returned. A failure travels
  // as an error value inside it, not as an exception.
  std::future<RecognitionResult> recognize(const AudioBuffer&, std::string_view) const override {
    std::promise<RecognitionResult> answer;
    // Counted before the outcome is chosen, so failed runs count too.
    ++calls;
    if (fail) {
      answer.set_value(std::unexpected(SpeechError{SpeechError::Kind::General, "stand-in recogniser failed"}));
    } else {
      std::lock_guard lock(mutex);
      answer.set_value(text);
    }
    return answer.get_future();
  }
  // Takes the same mutex as recognize(), so the text can be changed while a session is running.
  void set_text(std::string value) {
    std::lock_guard lock(mutex);
    text = std::move(value);
  }
  mutable std::mutex mutex;
  std::string text = "heard speech";
  std::atomic<bool> fail{false};
  std::atomic<bool> reload{false};  // what a broken engine of the speech library answers
  mutable std::atomic<int> calls{0};
};

class StandInLoader final : public model::TranscriberLoader {
 public:
  std::expected<model::Transcriber, model::ModelError> build_transcriber() override {
    // Counts attempts, including those that fail.
    ++loads;
    if (fail_loads) return std::unexpected(model::ModelError(model::ModelError::Kind::DefaultNotReady));
    // Each transcriber shares the same two engines, so a flag set after loading still takes
    // effect.
    return model::Transcriber{vad, asr, std::make_shared<model::PassthroughPunctuationEngine>(), nullptr};
  }
  // Speaker separation is never available here, whatever `fail_loads` says.
  std::expected<SharedSpeakerDiarizationEngine, model::ModelError> load_speaker_engine() override {
    return std::unexpected(model::ModelError(model::ModelError::Kind::DefaultNotReady));
  }
  std::shared_ptr<LoudnessVad> vad = std::make_shared<LoudnessVad>();
  std::shared_ptr<ScriptedAsr> asr = std::make_shared<ScriptedAsr>();
  std::atomic<int> loads{0};
  std::atomic<bool> fail_loads{false};
};

}  // namespace brevo::live_recording::testing
