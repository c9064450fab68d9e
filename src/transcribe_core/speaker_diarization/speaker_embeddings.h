#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// Windows are embedded this many at a time.
inline constexpr std::size_t kEmbeddingBatch = 16;

// The samples of [start_ms, end_ms): first sample rounded down, last rounded up, clamped to
// the audio (mono). Empty when nothing remains.
std::span<const float> cut_samples_ms(const AudioBuffer& audio, std::uint64_t start_ms, std::uint64_t end_ms);

// ⌈sample_rate × window_ms / 1000⌉: the common length every window is padded to.
std::size_t embedding_window_samples(const SpeakerDiarizationConfig& config);

struct PreparedWindow {
  std::vector<float> samples;
  bool padded = false;
};

// A window's samples, repeated from its own start up to `window_samples`; nothing when the
// window is dropped (an empty cut, fewer than 16 samples, quieter than min_rms, or any
// sample that is not finite, which would otherwise fail the whole run).
std::optional<PreparedWindow> prepare_window_samples(const AudioBuffer& audio, const EmbeddingWindow& window,
                                                     const SpeakerDiarizationConfig& config,
                                                     std::size_t window_samples);

// Subtracts each mel bin's mean over the frames.
void subtract_bin_means(FeatureMatrix& features);

// Filterbank features of each window, bin means removed; fails on the first window that
// yields none.
std::expected<std::vector<FeatureMatrix>, SpeechError> compute_window_features(std::vector<std::vector<float>> windows,
                                                                               const FbankExtractor& extractor);

// The row divided by its Euclidean norm; fails when the norm is zero or not finite.
std::expected<std::vector<float>, std::string> normalize_speaker_embedding(std::span<const float> row);

// The CAM++ model: one shared session, one run at a time, its runs on the blocking executor.
class CampplusModel {
 public:
  static std::expected<CampplusModel, SpeechError> load(const std::filesystem::path& model_path,
                                                        const SpeakerDiarizationConfig& config,
                                                        const onnx::SessionOptions& session_options,
                                                        onnx::BlockingExecutor executor);

  struct Batch {
    std::vector<std::vector<float>> embeddings;  // unit length, in input order
    std::chrono::nanoseconds inference_time{0};  // model run and normalisation only
  };

  // Embeds feature matrices of one shape (batch × frames × bins in one tensor).
  std::expected<Batch, SpeechError> embed_batch(std::span<const FeatureMatrix> features) const;

 private:
  CampplusModel() = default;
  std::shared_ptr<onnx::SharedSession> session_;
  std::string input_name_;
  std::string output_name_;
  onnx::BlockingExecutor executor_;
};

// One model run on the calling thread (the blocking pool): input tensor, run, output checks.
std::expected<CampplusModel::Batch, std::string> campplus_infer(onnx::SharedSession& session, onnx::Tensor input,
                                                                std::size_t batch, const std::string& input_name,
                                                                const std::string& output_name);

}  // namespace brevo::transcribe
