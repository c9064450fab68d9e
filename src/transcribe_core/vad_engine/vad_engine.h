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
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/speech_error.h"
#include "transcribe_core/feature_processor/vad_feature_state.h"
#include "transcribe_core/vad_engine/fsmn_vad.h"
#include "transcribe_core/vad_engine/vad_detector.h"

namespace brevo::transcribe {

// What long speech operations report. stage: 0 speech detection, 1 speaker diarisation,
// 2 speaker alignment, 3 recognition. Here completed and total count samples.
struct ProgressUpdate {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  std::uint8_t stage = 0;
};
inline constexpr std::uint8_t kStageSpeechDetection = 0;

// An error returned by the callback ends the operation with that error.
using ProgressCallback = std::function<std::expected<void, SpeechError>(const ProgressUpdate&)>;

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

// 16000 Hz, 1 channel, whatever the model's configuration says.
AudioSpec vad_expected_audio_spec();

// The stream over the FSMN model: feature state, detector, recurrent caches, noise level.
class FsmnVadStream final : public VadStream {
 public:
  explicit FsmnVadStream(std::shared_ptr<const FsmnVad> vad);
  std::expected<SpeechRanges, SpeechError> push(std::span<const float> samples) override;
  std::expected<SpeechRanges, SpeechError> finish() override;

  const VadDetector& detector() const { return detector_; }

 private:
  friend std::expected<SpeechRanges, SpeechError> vad_process_chunk(FsmnVadStream&, std::span<const float>, bool);
  VadDetector detector_;
  VadFeatureState features_;
  std::shared_ptr<const FsmnVad> vad_;
  VadCaches caches_;
  float noise_db_ = -100.0f;
};

// One streaming step: features, model runs in blocks of 20 frames, decisions, detector.
std::expected<SpeechRanges, SpeechError> vad_process_chunk(FsmnVadStream& stream, std::span<const float> samples,
                                                           bool is_final);

class FsmnVadEngine final : public VadEngine {
 public:
  explicit FsmnVadEngine(std::shared_ptr<const FsmnVad> vad) : vad_(std::move(vad)) {}
  AudioSpec expected_audio_spec() const override { return vad_expected_audio_spec(); }
  std::expected<std::unique_ptr<VadStream>, SpeechError> start_stream() override;
  std::expected<SpeechRanges, SpeechError> detect(const AudioBuffer& audio) override;
  std::expected<SpeechRanges, SpeechError> detect_with_progress(const AudioBuffer& audio,
                                                                ProgressCallback progress) override;

 private:
  std::shared_ptr<const FsmnVad> vad_;
};

// Builds the FSMN engine from its three files. Model runs go through `executor` (the runtime's
// blocking pool in the application; empty runs them on the calling thread).
class DefaultVadEngineFactory final : public VadEngineFactory {
 public:
  explicit DefaultVadEngineFactory(onnx::BlockingExecutor executor = {}) : executor_(std::move(executor)) {}
  std::future<std::expected<SharedVadEngine, SpeechError>> create(VadModelPaths paths) override;

 private:
  onnx::BlockingExecutor executor_;
};

}  // namespace brevo::transcribe
