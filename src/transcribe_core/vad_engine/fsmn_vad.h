#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/onnx/session_options.h"
#include "transcribe_core/onnx/tensor.h"
#include "transcribe_core/speech_error.h"
#include "transcribe_core/vad_engine/vad_options.h"

namespace brevo::transcribe {

// The three files the voice-activity model is built from.
struct VadModelPaths {
  std::filesystem::path config_path;  // config.yaml
  std::filesystem::path cmvn_path;    // am.mvn
  std::filesystem::path model_path;   // model_quant.onnx, or model.onnx when absent
};

inline constexpr std::size_t kVadCacheCount = 4;

// The model's recurrent memory, four float tensors of [1, 128, 19, 1] at the start of a stream.
using VadCaches = std::array<onnx::Tensor, kVadCacheCount>;
VadCaches zero_vad_caches();

struct VadInferenceResult {
  onnx::Tensor logits;  // [1, T, P]
  VadCaches caches;     // "out_cache0" first
};

// The loaded FSMN voice-activity model with its front end and decision options. Immutable and
// shared by every stream opened on it.
class FsmnVad {
 public:
  // Loads config.yaml, am.mvn and the model (two intra-op threads unless `session` says
  // otherwise). Model runs go through `executor` (empty: on the calling thread). Blocking.
  static std::expected<std::shared_ptr<const FsmnVad>, SpeechError> load(const VadModelPaths& paths,
                                                                         onnx::BlockingExecutor executor = {},
                                                                         const onnx::SessionOptions& session = {
                                                                             kVadIntraOpThreads});

  const FbankExtractor& extractor() const { return extractor_; }
  const FeatureProcessor& processor() const { return processor_; }
  const VadOptions& options() const { return options_; }

  // One model run over T ≤ 20 feature rows (T × D values) with the stream's caches, on the
  // calling thread. Takes the session lock; call it from the blocking pool. Throws when the
  // model lacks an output, which the caller's job reports as a failed task.
  std::expected<VadInferenceResult, SpeechError> infer(FeatureMatrix rows, VadCaches caches) const;
  // infer on the executor, waiting for it; a job that ends abnormally fails with
  // "推理任务失败: " and the failure's text.
  std::expected<VadInferenceResult, SpeechError> run(FeatureMatrix rows, VadCaches caches) const;

 private:
  FsmnVad(FbankExtractor extractor, FeatureProcessor processor, std::shared_ptr<onnx::SharedSession> session,
          onnx::BlockingExecutor executor, VadOptions options);

  FbankExtractor extractor_;
  FeatureProcessor processor_;
  std::shared_ptr<onnx::SharedSession> session_;
  onnx::BlockingExecutor executor_;  // where model runs happen
  VadOptions options_;
};

}  // namespace brevo::transcribe
