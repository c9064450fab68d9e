#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/onnx/tensor.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// The three files the voice-activity model is built from.
struct VadModelPaths {
  std::filesystem::path config_path;  // config.yaml
  std::filesystem::path cmvn_path;    // am.mvn
  std::filesystem::path model_path;   // model_quant.onnx, or model.onnx when absent
};

inline constexpr int kVadIntraOpThreads = 2;
inline constexpr std::size_t kVadCacheCount = 4;

// The model's recurrent memory, four float tensors of [1, 128, 19, 1] at the start of a stream.
using VadCaches = std::array<onnx::Tensor, kVadCacheCount>;
VadCaches zero_vad_caches();

// The loaded FSMN voice-activity model with its front end and decision thresholds. Immutable
// and shared by every stream opened on it.
struct FsmnVad {
  FbankExtractor extractor;
  FeatureProcessor processor;
  std::shared_ptr<onnx::SharedSession> session;
  onnx::BlockingExecutor executor;  // where model runs happen
  std::vector<std::size_t> sil_pdf_ids{0};
  float speech_noise_thres = 0.6f;
  float speech_2_noise_ratio = 1.0f;
  std::uint64_t noise_frames = 100;
  std::uint32_t frame_ms = 10;
  std::uint32_t window_size_ms = 200;
  std::uint32_t sil_to_speech_ms = 150;
  std::uint32_t speech_to_sil_ms = 150;
  float db_floor = -100.0f;
  float snr_floor = -100.0f;
};

struct VadInferenceResult {
  onnx::Tensor logits;  // [1, T, P]
  VadCaches caches;     // "out_cache0" first
};

// Loads config.yaml, am.mvn and the model (two intra-op threads; benchmarks may ask for
// another count). Blocking.
std::expected<std::shared_ptr<const FsmnVad>, SpeechError> fsmn_vad_load(const VadModelPaths& paths,
                                                                         onnx::BlockingExecutor executor = {},
                                                                         int intra_op_threads = kVadIntraOpThreads);

// One model run over T ≤ 20 feature rows (T × D values) with the stream's caches. Takes the
// session lock; call it from the blocking pool. Throws when the model lacks an output, which
// the caller's job reports as a failed task.
std::expected<VadInferenceResult, SpeechError> fsmn_vad_infer(onnx::SharedSession& session, FeatureMatrix rows,
                                                              VadCaches caches);

// The named output as a four-dimensional float array.
std::expected<onnx::Tensor, SpeechError> extract_cache_array(const onnx::RunOutputs& outputs, std::string_view name);

}  // namespace brevo::transcribe
