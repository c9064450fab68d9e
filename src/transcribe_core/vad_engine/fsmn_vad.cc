/*
 * Builds the voice-activity model from its configuration, normalisation and ONNX files, and runs
 * it on blocks of feature rows. A run takes the rows and the caches left by the run before, and
 * gives back scores with new caches, so the caller carries a stream's memory from call to call,
 * starting from zero_vad_caches. The loaded object holds no per-stream state. Both infer and run
 * end in infer_on, which works under the session lock; they differ in the thread used and in how a
 * thrown exception reaches the caller.
 */
#include "transcribe_core/vad_engine/fsmn_vad.h"

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log/log.h"
#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

namespace {

// One cache holds 1 × 128 × 19 × 1 = 2432 values; zero_vad_caches must fill exactly that many.
const std::vector<std::int64_t> kCacheShape{1, 128, 19, 1};

// The named output as a four-dimensional float array.
std::expected<onnx::Tensor, SpeechError> extract_cache_array(const onnx::RunOutputs& outputs, std::string_view name) {
  const onnx::Tensor* t = outputs.find(name);
  // A model without this output is broken: the job fails as a whole.
  if (t == nullptr) throw std::runtime_error(fmt::format("model output \"{}\" not found", name));
  // Unlike a missing output, a wrong type or rank comes back as an ordinary error whose text names
  // the output.
  if (t->as_f32() == nullptr)
    return std::unexpected(SpeechError::general(fmt::format("提取 {} 失败: tensor is not float", name)));
  if (t->shape.size() != 4)
    return std::unexpected(SpeechError::general(fmt::format("{} 维度错误: {}", name, onnx::shape_debug(t->shape))));
  // Returns a copy, because the outputs it points into are gone once the session callback ends.
  return *t;
}

// Takes rows and caches by value and moves their contents into the input tensors, so the caller
// gives them up even when the run fails. The whole exchange, from building inputs to copying
// outputs, happens inside with_session.
std::expected<VadInferenceResult, SpeechError> infer_on(onnx::SharedSession& session, FeatureMatrix rows,
                                                        VadCaches caches) {
  return session.with_session([&](onnx::OnnxSession& s) -> std::expected<VadInferenceResult, SpeechError> {
    std::vector<onnx::NamedTensor> inputs;
    inputs.reserve(5);
    // The speech tensor must stay first: the error handling below tells features from caches by
    // input position.
    inputs.push_back(
        {"speech", onnx::Tensor::f32({1, static_cast<std::int64_t>(rows.rows), static_cast<std::int64_t>(rows.cols)},
                                     std::move(rows.values))});
    for (std::size_t i = 0; i < kVadCacheCount; ++i) {
      inputs.push_back({fmt::format("in_cache{}", i), std::move(caches[i])});
    }
    auto outputs = s.run(inputs);
    if (!outputs) {
      const auto& e = outputs.error();
      // Input errors carry the position of the rejected tensor. Position 0 is the features and the
      // caches follow, so input_index 3 is reported as cache2.
      if (e.stage == onnx::RunError::Stage::Input) {
        if (e.input_index == 0) return std::unexpected(SpeechError::general("创建 feats tensor 失败: " + e.text));
        return std::unexpected(SpeechError::general(fmt::format("创建 cache{} 失败: {}", e.input_index - 1, e.text)));
      }
      return std::unexpected(SpeechError::general("VAD ONNX 推理失败: " + e.text));
    }
    const onnx::Tensor* logits = outputs->find("logits");
    if (logits == nullptr) throw std::runtime_error("model output \"logits\" not found");
    if (logits->as_f32() == nullptr)
      return std::unexpected(SpeechError::general("提取 logits 失败: tensor is not float"));
    // FsmnVadStream indexes shape[0] to shape[2] and dereferences the float data without checking
    // again, so type and rank must be settled here.
    if (logits->shape.size() != 3) {
      return std::unexpected(SpeechError::general("logits 维度错误: " + onnx::shape_debug(logits->shape)));
    }
    VadInferenceResult result{*logits, {}};
    // Output i goes back to slot i, which the next run feeds to in_cache i; changing this order
    // would mix up the model's memories.
    for (std::size_t i = 0; i < kVadCacheCount; ++i) {
      auto cache = extract_cache_array(*outputs, fmt::format("out_cache{}", i));
      if (!cache) return std::unexpected(cache.error());
      result.caches[i] = std::move(*cache);
    }
    return result;
  });
}

}  // namespace

// Gives the memory of a stream that has heard nothing. Later blocks must use the caches returned
// by the previous run instead, or the model loses its context.
VadCaches zero_vad_caches() {
  VadCaches caches;
  for (auto& c : caches) c = onnx::Tensor::f32(kCacheShape, std::vector<float>(128 * 19, 0.0f));
  return caches;
}

FsmnVad::FsmnVad(FbankExtractor extractor, FeatureProcessor processor, std::shared_ptr<onnx::SharedSession> session,
                 onnx::BlockingExecutor executor, VadOptions options)
    : extractor_(std::move(extractor)),
      processor_(std::move(processor)),
      session_(std::move(session)),
      executor_(std::move(executor)),
      options_(std::move(options)) {}

// Reads and checks the configuration and front end before opening the model, so a bad setting
// fails without the cost of loading a session. The first failure ends the load, and no partly
// built object is returned.
std::expected<std::shared_ptr<const FsmnVad>, SpeechError> FsmnVad::load(const VadModelPaths& paths,
                                                                         onnx::BlockingExecutor executor,
                                                                         const onnx::SessionOptions& session_options) {
  log::info(logs::kFsmnVad, "==================== 初始化 VAD 引擎 ====================");
  auto config = load_model_config(paths.config_path);
  if (!config) return std::unexpected(SpeechError::general(config.error()));
  const auto& fe = config->frontend_conf;
  auto extractor = FbankExtractor::create({.sample_rate = static_cast<float>(fe.fs),
                                           .n_mels = fe.n_mels,
                                           .dither = fe.dither,
                                           .window = FbankWindow::Hamming});
  if (!extractor) return std::unexpected(SpeechError::general("VAD 前端配置无效: " + extractor.error().message));
  auto processor = FeatureProcessor::load(paths.cmvn_path, {.lfr_m = fe.lfr_m, .lfr_n = fe.lfr_n});
  if (!processor) return std::unexpected(processor.error());
  // Validation comes before the detector is ever built from these options, since it divides by
  // frame_ms and uses the window length as a modulus.
  VadOptions options = VadOptions::from_model_config(config->model_conf);
  if (auto valid = options.validate(); !valid)
    return std::unexpected(SpeechError::general("VAD 配置无效: " + valid.error()));

  std::error_code ec;
  // The error_code form keeps a file system failure from throwing; an unreadable path is reported
  // in the same way as an absent one.
  const auto model_status = std::filesystem::status(paths.model_path, ec);
  if (ec || !std::filesystem::exists(model_status)) {
    return std::unexpected(SpeechError::general("VAD 模型文件不存在: " + paths.model_path.string()));
  }
  log::info(logs::kFsmnVad, "加载 VAD ONNX 模型: {}", paths.model_path.string());
  auto session = onnx::OnnxSession::load(paths.model_path, session_options);
  if (!session) {
    const auto& e = session.error();
    switch (e.stage) {
      case onnx::SessionError::Stage::Builder:
        return std::unexpected(SpeechError::general("创建 Session Builder 失败: " + e.text));
      case onnx::SessionError::Stage::Threads:
        return std::unexpected(SpeechError::general("设置线程数失败: " + e.text));
      case onnx::SessionError::Stage::Load:
        return std::unexpected(SpeechError::general("加载 VAD ONNX 模型失败: " + e.text));
    }
  }

  // The constructor is private, so make_shared cannot reach it and the object is made with new.
  // The session gets its own shared_ptr, which lets queued jobs hold it separately.
  std::shared_ptr<const FsmnVad> vad(new FsmnVad(std::move(*extractor), std::move(*processor),
                                                 std::make_shared<onnx::SharedSession>(std::move(*session)),
                                                 std::move(executor), std::move(options)));
  const VadOptions& o = vad->options();
  log::info(logs::kFsmnVad, "VAD 配置参数 (FunASR 模式):");
  log::info(logs::kFsmnVad, "  - sil_pdf_ids: [{}]", fmt::join(o.sil_pdf_ids, ", "));
  log::info(logs::kFsmnVad, "  - speech_noise_thres: {}", o.speech_noise_thres);
  log::info(logs::kFsmnVad, "  - window_size: {}ms", o.window_size_ms);
  log::info(logs::kFsmnVad, "  - sil_to_speech: {}ms, speech_to_sil: {}ms", o.sil_to_speech_ms, o.speech_to_sil_ms);
  // These three numbers are literals that repeat VadDetector's end-silence constants; a change
  // there needs the same change here.
  log::info(logs::kFsmnVad, "  - end_silence: {}ms, after {}ms speech: {}ms", 700, 10000, 500);
  log::info(logs::kFsmnVad, "✅ VAD 引擎初始化成功");
  return vad;
}

std::expected<VadInferenceResult, SpeechError> FsmnVad::infer(FeatureMatrix rows, VadCaches caches) const {
  return infer_on(*session_, std::move(rows), std::move(caches));
}

// Waits for the job, so the caller sees an ordinary blocking call. Two layers of failure are
// folded into one result: the job's own, and the error infer_on returns from within it.
std::expected<VadInferenceResult, SpeechError> FsmnVad::run(FeatureMatrix rows, VadCaches caches) const {
  auto job = onnx::run_inference_job(
      executor_,
      [session = session_, rows = std::move(rows), caches = std::move(caches)]() mutable {
        return infer_on(*session, std::move(rows), std::move(caches));
      },
      "推理任务失败: ");
  if (!job) return std::unexpected(SpeechError::general(job.error()));
  return std::move(*job);
}

}  // namespace brevo::transcribe
