#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/engines/speaker_diarization.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/session_options.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"
#include "transcribe_core/speaker_diarization/speaker_embeddings.h"

namespace brevo::transcribe {

// The CAM++ diarizer: embeddings over sliding windows, hybrid clustering, turns from the
// labelled windows and boundary refinement. Keeps no state between runs; the only shared
// resource is its serialised model session.
class CampplusDiarizer final : public SpeakerDiarizationEngine {
 public:
  // Validates the configuration before the model file is touched, then loads the model.
  // Model runs and clustering go through `executor` (empty: the thread that waits).
  static std::expected<std::shared_ptr<CampplusDiarizer>, SpeechError> create(
      const std::filesystem::path& model_path, SpeakerDiarizationConfig config = {},
      onnx::BlockingExecutor executor = {}, std::optional<onnx::SessionOptions> session_options = std::nullopt);

  AudioSpec expected_audio_spec() const override { return config_.audio_spec(); }
  // The run happens on the thread that waits on the future.
  std::future<DiarizationResult> diarize_with_progress(const AudioBuffer& audio, std::span<const SpeechRange> ranges,
                                                       ProgressCallback progress) const override;

  const SpeakerDiarizationConfig& config() const { return config_; }

 private:
  CampplusDiarizer(SpeakerDiarizationConfig config, FbankExtractor extractor, CampplusModel model,
                   onnx::BlockingExecutor executor)
      : config_(std::move(config)),
        extractor_(std::move(extractor)),
        model_(std::move(model)),
        executor_(std::move(executor)) {}

  DiarizationResult run(const AudioBuffer& audio, std::span<const SpeechRange> ranges,
                        const ProgressCallback& progress) const;

  SpeakerDiarizationConfig config_;
  FbankExtractor extractor_;
  CampplusModel model_;
  onnx::BlockingExecutor executor_;
};

}  // namespace brevo::transcribe
