/*
 * Prepares audio windows for the speaker model and runs it on them in batches. A window is cut
 * from the audio, rejected if it is too short, too quiet or not finite, and filled up to the
 * window length by repetition. Its filterbank features are then centred per column, and equally
 * shaped matrices are stacked into one tensor for the model. Each output row is scaled to unit
 * length before it is returned. Unusable windows give an empty optional, while feature and model
 * errors fail the whole call.
 */
#include "transcribe_core/speaker_diarization/speaker_embeddings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace brevo::transcribe {

namespace {

// Sample index of a time, rounded down or up, saturating instead of overflowing.
std::uint64_t sample_index(std::uint64_t ms, std::uint32_t rate, bool round_up) {
  // Whole seconds and the rest are converted separately, so ms is never multiplied by the rate as
  // a whole. For 1 ms at 44100 Hz, part is 44100, which gives sample 44 rounded down and 45
  // rounded up.
  const std::uint64_t seconds = ms / 1000;
  const std::uint64_t part = (ms % 1000) * rate;  // below 1000 × 2³²: no overflow
  // The 1 subtracted here leaves room for the rounding step below; the rate test avoids a division
  // by zero.
  if (rate != 0 && seconds > (UINT64_MAX - part / 1000 - 1) / rate) return UINT64_MAX;
  return seconds * rate + part / 1000 + (round_up && part % 1000 != 0 ? 1 : 0);
}

std::string fmt_shape_error(std::size_t rows, std::size_t cols, std::size_t other_rows, std::size_t other_cols) {
  return fmt::format("stack speaker features failed: shape [{}, {}] differs from [{}, {}]", other_rows, other_cols,
                     rows, cols);
}

}  // namespace

// The start is rounded down and the end up, so partly covered samples are included. The result is
// a view into the audio and must not outlive it. Frame numbers index the samples directly, which
// fits audio with one channel.
std::span<const float> cut_samples_ms(const AudioBuffer& audio, std::uint64_t start_ms, std::uint64_t end_ms) {
  const std::uint64_t frames = audio.frames();
  const std::uint64_t first = sample_index(start_ms, audio.sample_rate, false);
  const std::uint64_t last = sample_index(end_ms, audio.sample_rate, true);
  // Covers a start beyond the audio as well as an empty or reversed range; without it the unsigned
  // subtraction below would wrap.
  if (first >= std::min(frames, last)) return {};
  return std::span<const float>(audio.samples).subspan(first, std::min(last, frames) - first);
}

std::size_t embedding_window_samples(const SpeakerDiarizationConfig& config) {
  return static_cast<std::size_t>(sample_index(config.window_ms, config.sample_rate, true));
}

std::optional<PreparedWindow> prepare_window_samples(const AudioBuffer& audio, const EmbeddingWindow& window,
                                                     const SpeakerDiarizationConfig& config,
                                                     std::size_t window_samples) {
  const auto cut = cut_samples_ms(audio, window.start_ms, window.end_ms);
  // Also keeps an empty cut away from the division by its size and from the modulo in the padding
  // loop.
  if (cut.size() < 16) return std::nullopt;
  float sum = 0.0f;
  for (float x : cut) {
    if (!std::isfinite(x)) return std::nullopt;
    sum += x * x;
  }
  // The level is measured on the real samples, before any padding.
  const float rms = std::sqrt(sum / static_cast<float>(cut.size()));
  if (rms < config.min_rms) return std::nullopt;
  PreparedWindow out{{cut.begin(), cut.end()}, false};
  if (out.samples.size() < window_samples) {
    const std::size_t n = cut.size();
    out.samples.reserve(window_samples);
    // Repeats the cut from its beginning: 16 samples for a window of 40 are followed by all 16
    // again and then the first 8. It reads from the audio view, not from the vector that is
    // growing.
    for (std::size_t j = 0; out.samples.size() < window_samples; ++j) out.samples.push_back(cut[j % n]);
    out.padded = true;
  }
  return out;
}

// Values are stored row by row, so column c is reached in steps of cols. A column holding 1 and 3
// becomes -1 and 1, which removes a constant offset from each bin.
void subtract_bin_means(FeatureMatrix& features) {
  if (features.rows == 0) return;
  for (std::size_t c = 0; c < features.cols; ++c) {
    float sum = 0.0f;
    for (std::size_t r = 0; r < features.rows; ++r) sum += features.values[r * features.cols + c];
    const float mean = sum / static_cast<float>(features.rows);
    for (std::size_t r = 0; r < features.rows; ++r) features.values[r * features.cols + c] -= mean;
  }
}

// Results keep the order of the windows, whose samples are moved out; the first failing window
// discards the results so far.
std::expected<std::vector<FeatureMatrix>, SpeechError> compute_window_features(std::vector<std::vector<float>> windows,
                                                                               const FbankExtractor& extractor) {
  std::vector<FeatureMatrix> out;
  out.reserve(windows.size());
  for (auto& samples : windows) {
    auto features = extractor.compute(std::move(samples));
    if (!features) return std::unexpected(SpeechError::general("speaker fbank failed: " + features.error().message));
    subtract_bin_means(*features);
    out.push_back(std::move(*features));
  }
  return out;
}

std::expected<std::vector<float>, std::string> normalize_speaker_embedding(std::span<const float> row) {
  float sum = 0.0f;
  for (float x : row) sum += x * x;
  const float norm = std::sqrt(sum);
  // The negated comparison also catches NaN. An infinite norm, which large values can cause by
  // overflowing the sum, passes it and is caught by the second test.
  if (!(norm > 1e-12f) || !std::isfinite(norm)) return std::unexpected("speaker embedding norm is zero or non-finite");
  std::vector<float> out(row.begin(), row.end());
  for (auto& x : out) x /= norm;
  return out;
}

std::expected<CampplusModel, SpeechError> CampplusModel::load(const std::filesystem::path& model_path,
                                                              const SpeakerDiarizationConfig& config,
                                                              const onnx::SessionOptions& session_options,
                                                              onnx::BlockingExecutor executor) {
  auto session = onnx::OnnxSession::load(model_path, session_options);
  if (!session) {
    const auto& e = session.error();
    const char* prefix = e.stage == onnx::SessionError::Stage::Load ? "load speaker ONNX model failed: "
                                                                    : "create speaker ONNX builder failed: ";
    return std::unexpected(SpeechError::general(prefix + e.text));
  }
  CampplusModel model;
  // Held by a shared pointer, so copies of the model use the same session and a running job can
  // keep it alive.
  model.session_ = std::make_shared<onnx::SharedSession>(std::move(*session));
  model.input_name_ = config.input_name;
  model.output_name_ = config.output_name;
  model.executor_ = std::move(executor);
  return model;
}

std::expected<CampplusModel::Batch, SpeechError> CampplusModel::embed_batch(
    std::span<const FeatureMatrix> features) const {
  if (features.empty()) return Batch{};
  const std::size_t rows = features[0].rows;
  const std::size_t cols = features[0].cols;
  std::vector<float> stacked;
  stacked.reserve(features.size() * rows * cols);
  for (const auto& f : features) {
    // One tensor has a single shape for all windows, so a matrix that differs from the first
    // cannot be stacked.
    if (f.rows != rows || f.cols != cols) {
      return std::unexpected(SpeechError::general(fmt_shape_error(rows, cols, f.rows, f.cols)));
    }
    stacked.insert(stacked.end(), f.values.begin(), f.values.end());
  }
  const std::size_t batch = features.size();
  onnx::Tensor input = onnx::Tensor::f32(
      {static_cast<std::int64_t>(batch), static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols)},
      std::move(stacked));
  auto job = onnx::run_inference_job(
      executor_,
      [session = session_, input = std::move(input), batch, in = input_name_, out = output_name_]() mutable {
        return campplus_infer(*session, std::move(input), batch, in, out);
      },
      "speaker ONNX task failed: ");
  // There are two layers of failure: the outer one is the job itself, the inner one is an error
  // returned by campplus_infer. Both must be checked before the batch is taken out.
  if (!job) return std::unexpected(SpeechError::general(job.error()));
  if (!*job) return std::unexpected(SpeechError::general(job->error()));
  return std::move(**job);
}

std::expected<CampplusModel::Batch, std::string> campplus_infer(onnx::SharedSession& session, onnx::Tensor input,
                                                                std::size_t batch, const std::string& input_name,
                                                                const std::string& output_name) {
  const std::vector<onnx::NamedTensor> inputs{{input_name, std::move(input)}};
  return session.with_session([&](onnx::OnnxSession& s) -> std::expected<CampplusModel::Batch, std::string> {
    // The measured time covers the model run as well as the checks and the scaling of the rows.
    const auto started = std::chrono::steady_clock::now();
    auto outputs = s.run(inputs);
    if (!outputs) {
      const char* prefix = outputs.error().stage == onnx::RunError::Stage::Input
                               ? "create speaker input tensor failed: "
                               : "speaker ONNX inference failed: ";
      return std::unexpected(prefix + outputs.error().text);
    }
    const onnx::Tensor* output = outputs->find(output_name);
    // A model without the named output cannot serve at all: the task itself fails.
    if (output == nullptr) throw std::runtime_error("the model has no output named " + output_name);
    const std::vector<float>* values = output->as_f32();
    if (values == nullptr) return std::unexpected("extract speaker embedding failed: the output is not a float tensor");
    const auto& shape = output->shape;
    // The signs are tested before the casts, as a negative size would become a huge unsigned one.
    // For 4 windows, a shape of [4, 3] needs exactly 12 values, and window 2 then reads values 6
    // to 8.
    if (shape.size() != 2 || shape[0] < 0 || shape[1] <= 0 || static_cast<std::size_t>(shape[0]) != batch ||
        values->size() != batch * static_cast<std::size_t>(shape[1])) {
      return std::unexpected("speaker embedding batch shape mismatch");
    }
    const auto dim = static_cast<std::size_t>(shape[1]);
    CampplusModel::Batch result;
    result.embeddings.reserve(batch);
    for (std::size_t b = 0; b < batch; ++b) {
      auto row = normalize_speaker_embedding(std::span<const float>(*values).subspan(b * dim, dim));
      // One row that cannot be normalised fails the whole batch, so a returned batch has exactly
      // one embedding per window, in input order.
      if (!row) return std::unexpected(row.error());
      result.embeddings.push_back(std::move(*row));
    }
    result.inference_time = std::chrono::steady_clock::now() - started;
    return result;
  });
}

}  // namespace brevo::transcribe
