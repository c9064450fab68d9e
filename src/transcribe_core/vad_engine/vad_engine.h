#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/engines/engine_audio.h"
#include "transcribe_core/engines/progress.h"
#include "transcribe_core/feature_processor/vad_feature_state.h"
#include "transcribe_core/speech_error.h"
#include "transcribe_core/vad_engine/fsmn_vad.h"
#include "transcribe_core/vad_engine/vad_detector.h"

namespace brevo::transcribe {

using SpeechRanges = std::vector<SpeechRange>;

// A voice-activity stream owned by one caller. Each call blocks until its model runs are done
// (they run on the blocking pool); call it from a task, never from the event loop.
class VadStream {
 public:
  virtual ~VadStream() = default;
  // 16 kHz mono samples; returns the segments finished by this push.
  virtual std::expected<SpeechRanges, SpeechError> push(std::span<const float> samples) = 0;
  // Closes the stream; returns the segments finished at the end of the audio.
  virtual std::expected<SpeechRanges, SpeechError> finish() = 0;
};

class VadEngine {
 public:
  virtual ~VadEngine() = default;
  virtual AudioSpec expected_audio_spec() const = 0;
  virtual std::expected<std::unique_ptr<VadStream>, SpeechError> start_stream() = 0;
  // Whole-signal detection; the audio must already be 16 kHz mono.
  virtual std::expected<SpeechRanges, SpeechError> detect(const AudioBuffer& audio) = 0;
  virtual std::expected<SpeechRanges, SpeechError> detect_with_progress(const AudioBuffer& audio,
                                                                        ProgressCallback progress) = 0;
};

using SharedVadEngine = std::shared_ptr<VadEngine>;

class VadEngineFactory {
 public:
  virtual ~VadEngineFactory() = default;
  // The load runs on the thread that waits on the future.
  virtual std::future<std::expected<SharedVadEngine, SpeechError>> create(VadModelPaths paths) = 0;
};

// The stream over the FSMN model: feature state, detector, recurrent caches, noise level.
class FsmnVadStream final : public VadStream {
 public:
  explicit FsmnVadStream(std::shared_ptr<const FsmnVad> vad);
  std::expected<SpeechRanges, SpeechError> push(std::span<const float> samples) override;
  std::expected<SpeechRanges, SpeechError> finish() override;

  const VadDetector& detector() const { return detector_; }

 private:
  // One streaming step: features, model runs in blocks of 20 frames, decisions, detector.
  std::expected<SpeechRanges, SpeechError> process_chunk(std::span<const float> samples, bool is_final);

  std::shared_ptr<const FsmnVad> vad_;
  VadDetector detector_;
  VadFrameClassifier classifier_;
  VadFeatureState features_;
  VadCaches caches_;
};

class FsmnVadEngine final : public VadEngine {
 public:
  explicit FsmnVadEngine(std::shared_ptr<const FsmnVad> vad) : vad_(std::move(vad)) {}
  AudioSpec expected_audio_spec() const override { return speech_model_audio_spec(); }
  std::expected<std::unique_ptr<VadStream>, SpeechError> start_stream() override;
  std::expected<SpeechRanges, SpeechError> detect(const AudioBuffer& audio) override;
  std::expected<SpeechRanges, SpeechError> detect_with_progress(const AudioBuffer& audio,
                                                                ProgressCallback progress) override;

 private:
  std::shared_ptr<const FsmnVad> vad_;
};

}  // namespace brevo::transcribe
