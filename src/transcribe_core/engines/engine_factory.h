#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <optional>

#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/punctuation_engine.h"
#include "transcribe_core/engines/speaker_diarization.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/speech_library/speech_library.h"
#include "transcribe_core/vad_engine/vad_engine.h"

namespace brevo::transcribe {

// The one place that knows the concrete engines: each factory below picks the engine for what
// it is asked and builds it; everything else holds the interfaces. Model runs of the engines
// built here go through `executor` (the runtime's blocking pool in the application; empty runs
// them on the calling thread). Every load happens on the thread that waits on the future.

// Voice activity: the FSMN detector from its three files.
class DefaultVadEngineFactory final : public VadEngineFactory {
 public:
  explicit DefaultVadEngineFactory(onnx::BlockingExecutor executor = {}) : executor_(std::move(executor)) {}
  std::future<std::expected<SharedVadEngine, SpeechError>> create(VadModelPaths paths) override;

 private:
  onnx::BlockingExecutor executor_;
};

// Settings the ONNX recognisers take beyond their model files. The defaults are the engines'
// own; tests set the fbank dither to 0 for repeatable features.
struct RecognizerTuning {
  std::optional<float> dither;  // unset: 1.0 for the Paraformers, 0.0 for SenseVoice
  // The speech library TranscribeCpp models load into; unset: the process's.
  std::shared_ptr<SpeechLibrary> speech_library;
};

// Recognisers by kind. The kind must suit the resources (the ONNX kinds take an OnnxModel
// folder, TranscribeCpp a SingleFile): otherwise "ASR engine type and model resources do not
// match". Custom kinds fail with "DefaultAsrEngineFactory does not know custom ASR engine type:
// <name>". TranscribeCpp models load on `executor` into the speech library; the ONNX models
// load on the waiting thread.
class DefaultAsrEngineFactory final : public AsrEngineFactory {
 public:
  explicit DefaultAsrEngineFactory(onnx::BlockingExecutor executor = {}, RecognizerTuning tuning = {})
      : executor_(std::move(executor)), tuning_(tuning) {}
  std::future<std::expected<SharedAsrEngine, SpeechError>> create(AsrEngineType type, ModelResources resources,
                                                                  bool cpu_only) override;

 private:
  onnx::BlockingExecutor executor_;
  RecognizerTuning tuning_;
};

// Punctuation: the CT-Transformer model from its three files.
class DefaultPunctuationEngineFactory final : public PunctuationEngineFactory {
 public:
  explicit DefaultPunctuationEngineFactory(onnx::BlockingExecutor executor = {}) : executor_(std::move(executor)) {}
  std::future<std::expected<SharedPunctuationEngine, SpeechError>> create(PunctuationModelPaths paths) override;

 private:
  onnx::BlockingExecutor executor_;
};

// Speaker diarisation: the CAM++ diarizer from its model file, always with the default
// configuration, which is validated first; a missing or broken model fails with "load speaker
// ONNX model failed: " and the runtime's text.
class DefaultSpeakerDiarizationEngineFactory final : public SpeakerDiarizationEngineFactory {
 public:
  explicit DefaultSpeakerDiarizationEngineFactory(onnx::BlockingExecutor executor = {})
      : executor_(std::move(executor)) {}
  std::future<std::expected<SharedSpeakerDiarizationEngine, SpeechError>> create(
      std::filesystem::path model_path) override;

 private:
  onnx::BlockingExecutor executor_;
};

}  // namespace brevo::transcribe
