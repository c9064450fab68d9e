/*
 * Loads the contextual Paraformer: the shared front end and decoder, the hot-word processor, the
 * main session and a second session for the hot-word encoder. The load stops at the first failure
 * and returns a model only when all are present. Afterwards the model supplies the bias tensor for
 * recognition, with a mutex guarding the reads of the hot-word list and the embedding.
 */
#include "transcribe_core/engines/paraformer_contextual/contextual_model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "transcribe_core/engines/onnx_support/asr_session.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

namespace {

// Names are quoted but not escaped; two names give ["a", "b"] and none gives [].
std::string name_list(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const auto& n : names) quoted.push_back("\"" + n + "\"");
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

}  // namespace

// The embedding starts as 512 zeros, which is exactly one row, so a bias input can be built
// without running the encoder.
ContextualParaformerModel::ContextualParaformerModel(ParaformerParts parts,
                                                     std::shared_ptr<onnx::SharedSession> session,
                                                     std::shared_ptr<onnx::SharedSession> hotword_session,
                                                     HotwordProcessor hotwords, onnx::BlockingExecutor executor)
    : parts_(std::move(parts)),
      session_(std::move(session)),
      hotword_session_(std::move(hotword_session)),
      hotwords_(std::move(hotwords)),
      executor_(std::move(executor)),
      bias_embed_(kBiasEmbedWidth, 0.0f) {}

std::expected<std::shared_ptr<const ContextualParaformerModel>, std::string> ContextualParaformerModel::load(
    const OnnxModel& files, const ContextualOptions& options, onnx::BlockingExecutor executor) {
  if (auto valid = options.validate(); !valid) return std::unexpected(valid.error());
  auto parts = load_paraformer_parts(files, options.dither);
  if (!parts) return std::unexpected(parts.error());
  // The contextual paths are optional in the resources, so each is tested before it is
  // dereferenced.
  if (!files.contextual) return std::unexpected("Contextual ASR 缺少 extra 路径配置");
  if (!files.contextual->seg_dict_path) return std::unexpected("Contextual ASR 缺少 seg_dict 路径");
  auto hotwords = HotwordProcessor::load(files.tokens_path, *files.contextual->seg_dict_path);
  if (!hotwords) return std::unexpected(hotwords.error());

  std::error_code ec;
  // Tested here as well as in `load_shared_session`, so that the loading line is not logged for a
  // file that is absent. An error while looking also yields false and reads as missing.
  if (!std::filesystem::exists(files.model_path, ec)) {
    return std::unexpected("主模型文件不存在: " + quoted_path(files.model_path));
  }
  log::info(logs::kParaformerContextual, "加载主模型: {}", quoted_path(files.model_path));
  // The prefix for a thread-setting failure is not given, so it keeps the default wording.
  auto session = load_shared_session(
      files.model_path, {options.intra_op_threads.value_or(asr_thread_count())},
      {.missing = "主模型文件不存在: ", .builder = "创建 backbone Session 失败: ", .load = "加载 backbone 模型失败: "});
  if (!session) return std::unexpected(session.error());

  // The encoder path is looked at only once the main model has loaded, so a problem with the main
  // model is reported first.
  if (!files.contextual->hotword_encoder_path) return std::unexpected("Contextual ASR 缺少热词编码器路径");
  const auto& encoder_path = *files.contextual->hotword_encoder_path;
  if (!std::filesystem::exists(encoder_path, ec)) {
    return std::unexpected("热词编码器文件不存在: " + quoted_path(encoder_path));
  }
  log::info(logs::kParaformerContextual, "加载热词编码器: {}", quoted_path(encoder_path));
  // The encoder has its own thread setting and does not follow the machine's core count.
  auto encoder = load_shared_session(
      encoder_path, {options.hotword_encoder_threads},
      {.missing = "热词编码器文件不存在: ", .builder = "创建 eb Session 失败: ", .load = "加载热词编码器失败: "});
  if (!encoder) return std::unexpected(encoder.error());
  (*encoder)->with_session([](onnx::OnnxSession& s) {
    // Names are read inside the callback because the session is reached only through its shared
    // wrapper.
    log::info(logs::kParaformerContextual, "热词编码器输入名称: {}", name_list(s.input_names()));
    log::info(logs::kParaformerContextual, "热词编码器输出名称: {}", name_list(s.output_names()));
  });
  log::info(logs::kParaformerContextual, "✅ Paraformer Contextual 热词引擎初始化成功");
  // Held as non-const until the hot words are stored, then returned as const. No lock is needed
  // for that write, since no other thread can see the model yet.
  std::shared_ptr<ContextualParaformerModel> model(new ContextualParaformerModel(
      std::move(*parts), std::move(*session), std::move(*encoder), std::move(*hotwords), std::move(executor)));
  model->hotword_list_ = options.hotwords;
  return std::shared_ptr<const ContextualParaformerModel>(std::move(model));
}

// Counts the words as given in the options, duplicates and empty entries included.
std::size_t ContextualParaformerModel::hotword_count() const {
  std::lock_guard lock(cache_mutex_);
  return hotword_list_.size();
}

// The row count follows from the flat length: 512 values / 512 = 1 row, so the shape is [1, 1,
// 512]. The tensor is built under the lock, so shape and values come from the same state of the
// cache.
onnx::Tensor ContextualParaformerModel::bias_embed_input() const {
  std::lock_guard lock(cache_mutex_);
  const auto rows = static_cast<std::int64_t>(bias_embed_.size() / kBiasEmbedWidth);
  return onnx::Tensor::f32({1, rows, static_cast<std::int64_t>(kBiasEmbedWidth)}, bias_embed_);
}

}  // namespace brevo::transcribe
