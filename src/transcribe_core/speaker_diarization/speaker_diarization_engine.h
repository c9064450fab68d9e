#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/speaker_diarization/diarization_config.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"
#include "transcribe_core/speaker_diarization/speaker_embeddings.h"
#include "transcribe_core/speech_error.h"
#include "transcribe_core/vad_engine/vad_engine.h"

namespace brevo::transcribe {

// Progress stages of a diarisation run (ProgressUpdate::stage).
inline constexpr std::uint8_t kStageSpeakerEmbeddings = 1;
inline constexpr std::uint8_t kStageSpeakerOrganising = 2;

// Tells the speakers of a file apart. Shared between tasks; each call blocks until done (model
// runs and clustering go to the blocking executor), so call it from a task.
class SpeakerDiarizationEngine {
 public:
  virtual ~SpeakerDiarizationEngine() = default;
  // The format the audio must be converted to before diarising.
  virtual AudioSpec expected_audio_spec() const = 0;
  virtual std::expected<std::vector<SpeakerTurn>, SpeechError> diarize(const AudioBuffer& audio,
                                                                       std::span<const SpeechRange> ranges) const = 0;
  // Reports embedding progress (stage 1, windows) and organising progress (stage 2); an error
  // from the callback ends the run with that error.
  virtual std::expected<std::vector<SpeakerTurn>, SpeechError> diarize_with_progress(
      const AudioBuffer& audio, std::span<const SpeechRange> ranges, const ProgressCallback& progress) const = 0;
};

using SharedSpeakerDiarizationEngine = std::shared_ptr<const SpeakerDiarizationEngine>;

// CAM++ embeddings over sliding windows, hybrid clustering, turns and boundary refinement.
class CampplusDiarizer final : public SpeakerDiarizationEngine {
 public:
  // Validates the configuration before the model file is touched, then loads the model.
  // Model runs and clustering go through `executor` (empty: the calling thread).
  static std::expected<std::shared_ptr<CampplusDiarizer>, SpeechError> create(
      const std::filesystem::path& model_path, SpeakerDiarizationConfig config = {},
      onnx::BlockingExecutor executor = {});

  AudioSpec expected_audio_spec() const override { return {config_.sample_rate, 1}; }
  std::expected<std::vector<SpeakerTurn>, SpeechError> diarize(const AudioBuffer& audio,
                                                               std::span<const SpeechRange> ranges) const override;
  std::expected<std::vector<SpeakerTurn>, SpeechError> diarize_with_progress(
      const AudioBuffer& audio, std::span<const SpeechRange> ranges, const ProgressCallback& progress) const override;

  const SpeakerDiarizationConfig& config() const { return config_; }

 private:
  CampplusDiarizer(SpeakerDiarizationConfig config, FbankExtractor extractor, CampplusModel model,
                   onnx::BlockingExecutor executor)
      : config_(std::move(config)), extractor_(std::move(extractor)), model_(std::move(model)),
        executor_(std::move(executor)) {}

  SpeakerDiarizationConfig config_;
  FbankExtractor extractor_;
  CampplusModel model_;
  onnx::BlockingExecutor executor_;
};

class SpeakerDiarizationEngineFactory {
 public:
  virtual ~SpeakerDiarizationEngineFactory() = default;
  // The load runs on the thread that waits on the future.
  virtual std::future<std::expected<SharedSpeakerDiarizationEngine, SpeechError>> create(
      std::filesystem::path model_path) = 0;
};

// Builds the CAM++ diarizer with the default configuration.
class CampplusDiarizerFactory final : public SpeakerDiarizationEngineFactory {
 public:
  explicit CampplusDiarizerFactory(onnx::BlockingExecutor executor = {}) : executor_(std::move(executor)) {}
  std::future<std::expected<SharedSpeakerDiarizationEngine, SpeechError>> create(
      std::filesystem::path model_path) override;

 private:
  onnx::BlockingExecutor executor_;
};

}  // namespace brevo::transcribe
