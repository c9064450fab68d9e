/*
 * Puts punctuation into plain text by letting an ONNX model choose a mark for each word. Loading
 * fills the vocabulary, the mark table and the session once; later calls only read them through a
 * pointer to const. A punctuation call cuts the text into words and feeds them in batches. After a
 * batch that is not the last, words up to a sentence boundary are final, and the rest goes in
 * front of the next batch to be predicted again. Words and mark ids are gathered in step and
 * joined at the end.
 */
#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <limits>

#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/decoding/vocab_json.h"
#include "transcribe_core/engines/onnx_support/asr_session.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

namespace {

// Runs the model on one row of ids and returns the best-scoring class of each position. Inputs are
// matched by order, not by name: the first takes the ids, the second their count. Five words give
// an id tensor of shape [1, 5] and a length tensor holding 5.
std::expected<std::vector<std::size_t>, std::string> infer(onnx::SharedSession& session,
                                                           const std::vector<std::string>& input_names,
                                                           const std::vector<std::string>& output_names,
                                                           std::vector<std::int32_t> ids) {
  return session.with_session([&](onnx::OnnxSession& s) -> std::expected<std::vector<std::size_t>, std::string> {
    // Counted before ids is moved into the first tensor, because the second tensor needs the
    // number too.
    const auto n = static_cast<std::int64_t>(ids.size());
    if (input_names.size() < 2 || output_names.empty()) {
      return std::unexpected("标点模型推理失败: the model needs two inputs and one output");
    }
    std::vector<onnx::NamedTensor> inputs;
    inputs.push_back({input_names[0], onnx::Tensor::i32({1, n}, std::move(ids))});
    inputs.push_back({input_names[1], onnx::Tensor::i32({1}, {static_cast<std::int32_t>(n)})});
    auto outputs = s.run(inputs);
    if (!outputs) {
      // Same order as the inputs pushed above: ids first, then length.
      static constexpr std::array<std::string_view, 2> kInputs{"创建 text tensor 失败: ", "创建 len tensor 失败: "};
      return std::unexpected(describe_run_error(outputs.error(), kInputs, "标点模型推理失败: "));
    }
    const std::string& name = output_names[0];
    const onnx::Tensor* logits = outputs->find(name);
    if (logits == nullptr || logits->as_f32() == nullptr) {
      return std::unexpected(fmt::format("提取 {} 失败: {}", name, logits ? "tensor is not float" : "output missing"));
    }
    if (logits->shape.size() != 3) return std::unexpected("punc_logits 维度错误: " + onnx::shape_debug(logits->shape));
    const auto rows = static_cast<std::size_t>(logits->shape[1]);
    const auto classes = static_cast<std::size_t>(logits->shape[2]);
    const auto& values = *logits->as_f32();
    // Keeps the row pointers below inside the buffer: a shape of [1, 5, 6] needs at least 30
    // values, and row 2 starts at value 12.
    if (values.size() < rows * classes) return std::unexpected("转换 logits 失败: too few values for the shape");
    std::vector<std::size_t> punc(rows, 0);
    for (std::size_t r = 0; r < rows; ++r) {
      // Without classes there is no row[0] to read, so the position keeps id 0.
      if (classes == 0) continue;
      const float* row = values.data() + r * classes;
      // For scores {0.2, 0.9, 0.9} best goes from 0 to 1 and then to 2.
      std::size_t best = 0;
      for (std::size_t c = 1; c < classes; ++c) {
        if (!(row[best] > row[c])) best = c;  // the last of equal maxima; NaN takes the later value
      }
      punc[r] = best;
    }
    return punc;
  });
}

}  // namespace

// Builds the model in a local pointer and hands it out only when every step has succeeded, so a
// failure at any point leaves nothing half loaded. The options are checked before any file is
// read.
std::expected<std::shared_ptr<const CtTransformerModel>, std::string> CtTransformerModel::load(
    const PunctuationModelPaths& paths, const CtTransformerOptions& options, onnx::BlockingExecutor executor) {
  if (auto valid = options.validate(); !valid) return std::unexpected(valid.error());
  log::info(logs::kPunctuation, "==================== 初始化标点符号引擎 ====================");
  auto tokens = load_vocab_json(paths.tokens_path);
  if (!tokens) return std::unexpected(tokens.error());
  std::shared_ptr<CtTransformerModel> model(new CtTransformerModel());
  model->options_ = options;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    // A token listed twice keeps its last position as its id.
    model->vocab_.insert_or_assign((*tokens)[i], static_cast<std::int32_t>(i));
  }
  if (auto it = model->vocab_.find("<unk>"); it != model->vocab_.end()) {
    model->unk_id_ = it->second;
  } else if (auto unk = model->vocab_.find("unk"); unk != model->vocab_.end()) {
    model->unk_id_ = unk->second;
  }
  log::info(logs::kPunctuation, "字符词表大小: {}", model->vocab_.size());
  log::info(logs::kPunctuation, "加载标点配置文件: {}", paths.config_path.string());
  auto config = load_punc_config(paths.config_path);
  if (!config) return std::unexpected(config.error());
  for (std::size_t i = 0; i < config->model_conf.punc_list.size(); ++i) {
    // The index in punc_list is the class number the model predicts, so the order of that list
    // must match the model's output.
    model->marks_.emplace(i, config->model_conf.punc_list[i]);
  }
  log::info(logs::kPunctuation, "标点类别数: {}", model->marks_.size());
  auto session = load_shared_session(
      paths.model_path, {options.intra_op_threads},
      {.missing = "标点模型文件不存在: ", .load = "加载标点模型失败: ", .quote_missing_path = false});
  if (!session) return std::unexpected(session.error());
  log::info(logs::kPunctuation, "加载 ONNX 模型: {}", paths.model_path.string());
  (*session)->with_session([&](onnx::OnnxSession& s) {
    // The names are copied once so that each prediction can use them without asking the session
    // again.
    model->input_names_ = s.input_names();
    model->output_names_ = s.output_names();
  });
  model->session_ = std::move(*session);
  model->executor_ = std::move(executor);
  log::info(logs::kPunctuation, "模型输入名称: [{}]", fmt::join(model->input_names_, ", "));
  log::info(logs::kPunctuation, "模型输出名称: [{}]", fmt::join(model->output_names_, ", "));
  log::info(logs::kPunctuation, "✅ 标点引擎初始化成功");
  return std::shared_ptr<const CtTransformerModel>(std::move(model));
}

std::vector<std::int32_t> CtTransformerModel::word_ids(const std::vector<PuncWord>& words) const {
  std::vector<std::int32_t> ids;
  ids.reserve(words.size());
  for (const auto& w : words) {
    auto it = vocab_.find(w.text);
    ids.push_back(it == vocab_.end() ? unk_id_ : it->second);
  }
  return ids;
}

// Waits for the inference job and returns its ids. The job owns copies of the names and a share of
// the session, so it does not reach back into this object.
std::expected<std::vector<std::size_t>, SpeechError> CtTransformerModel::predict(std::vector<std::int32_t> ids) const {
  auto job = onnx::run_inference_job(
      executor_,
      [session = session_, inputs = input_names_, outputs = output_names_, ids = std::move(ids)]() mutable {
        return infer(*session, inputs, outputs, std::move(ids));
      },
      "标点推理任务失败: ");
  // Two layers can fail: the outer one is the job itself, the inner one the inference within it.
  if (!job) return std::unexpected(SpeechError::general(job.error()));
  if (!*job) return std::unexpected(SpeechError::general(job->error()));
  return std::move(**job);
}

// The loop behind punctuate. Any failed prediction ends the call with its error, and the text
// punctuated so far is not returned.
std::expected<std::string, SpeechError> CtTransformerPunctuationEngine::run(std::string_view input) const {
  // Blank input comes back as it was, without a model run and without an end mark.
  if (text::trim(input).empty()) return std::string(input);
  const CtTransformerModel& model = *model_;
  const auto words = tokenize_for_punctuation(input);
  const std::size_t batch = model.options().batch_words;
  // Rounds up: 45 words in batches of 20 give (45 + 19) / 20 = 3 runs, the last with 5 new words.
  const std::size_t batches = (words.size() + batch - 1) / batch;
  const std::size_t end_id = end_mark_id(model.marks());

  std::vector<PuncWord> cache_words;
  std::vector<std::int32_t> cache_ids;
  std::vector<PuncWord> out_words;
  std::vector<std::size_t> out_punc;
  for (std::size_t k = 0; k < batches; ++k) {
    const bool last = k + 1 == batches;
    const auto first = words.begin() + static_cast<std::ptrdiff_t>(k * batch);
    const auto end = words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), (k + 1) * batch));
    // The unfinished sentence goes first, so the model sees it whole together with the new words.
    // Words and ids are moved, extended and cut alike, since index i must mean the same word in
    // both.
    std::vector<PuncWord> current_words = std::move(cache_words);
    std::vector<std::int32_t> current_ids = std::move(cache_ids);
    cache_words.clear();
    cache_ids.clear();
    const std::vector<PuncWord> batch_words(first, end);
    const auto batch_ids = model.word_ids(batch_words);
    current_words.insert(current_words.end(), batch_words.begin(), batch_words.end());
    current_ids.insert(current_ids.end(), batch_ids.begin(), batch_ids.end());

    // Passes a copy, as the ids may have to be carried into the next batch.
    auto punc = model.predict(current_ids);
    if (!punc) return std::unexpected(punc.error());
    if (punc->size() != current_words.size()) {
      // A model answer that does not fit the words must not cost words: they go on unmarked.
      log::warn(logs::kPunctuation, "标点数量({})与词数({})不一致，保留原词不加标点", punc->size(),
                current_words.size());
      // The largest id stands for no mark, because marks are keyed by small list indexes. In a
      // batch before the last this also yields no boundary, so all its words are carried over and
      // predicted again.
      punc->assign(current_words.size(), std::numeric_limits<std::size_t>::max());
    }
    // Nothing follows the last batch, so all its words are final and no boundary is sought.
    if (last) {
      out_words.insert(out_words.end(), current_words.begin(), current_words.end());
      out_punc.insert(out_punc.end(), punc->begin(), punc->end());
      continue;
    }
    // With the default options and no sentence end, the carried words grow by 20 a batch; the
    // eleventh run holds 220, more than 200, and is the first that may be cut at a comma.
    auto boundary = find_sentence_boundary(current_words.size(), *punc, model.marks(), model.options().cache_limit);
    if (!boundary) {
      cache_words = std::move(current_words);
      cache_ids = std::move(current_ids);
      continue;
    }
    // The boundary word belongs to the finished part: boundary 27 gives cut 28, so words 0 to 27
    // go out and word 28 starts the carried rest.
    const auto cut = static_cast<std::ptrdiff_t>(*boundary + 1);
    out_words.insert(out_words.end(), current_words.begin(), current_words.begin() + cut);
    out_punc.insert(out_punc.end(), punc->begin(), punc->begin() + cut);
    cache_words.assign(current_words.begin() + cut, current_words.end());
    cache_ids.assign(current_ids.begin() + cut, current_ids.end());
  }
  return append_end_mark(join_punctuated_words(out_words, out_punc, model.marks()), end_id, model.marks());
}

// The work runs on the thread that waits for the future. It holds this engine and the text by
// reference only, so both must outlive that wait.
std::future<std::expected<std::string, SpeechError>> CtTransformerPunctuationEngine::punctuate(
    std::string_view text) const {
  return std::async(std::launch::deferred, [this, text] { return run(text); });
}

// The future is ready on return and holds its own copy of the text.
std::future<std::expected<std::string, SpeechError>> PassthroughPunctuationEngine::punctuate(
    std::string_view text) const {
  std::promise<std::expected<std::string, SpeechError>> done;
  done.set_value(std::string(text));
  return done.get_future();
}

}  // namespace brevo::transcribe
