#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "transcribe_core/engines/ct_transformer/ct_transformer_config.h"
#include "transcribe_core/engines/ct_transformer/punctuation_text.h"
#include "transcribe_core/engines/punctuation_engine.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_session.h"

namespace brevo::transcribe {

// The loaded CT-Transformer model: vocabulary, marks and session. Immutable.
class CtTransformerModel {
 public:
  // tokens.json, config.yaml, then the model; errors "读取 tokens.json 失败: …",
  // "解析 tokens.json 失败: …", "读取 config.yaml 失败: …", "解析 config.yaml 失败: …",
  // "标点模型文件不存在: …", "创建 Session Builder 失败: …", "设置线程数失败: …",
  // "加载标点模型失败: …".
  static std::expected<std::shared_ptr<const CtTransformerModel>, std::string> load(
      const PunctuationModelPaths& paths, const CtTransformerOptions& options = {},
      onnx::BlockingExecutor executor = {});

  // Vocabulary ids of the words; unknown words take the id of "<unk>", else "unk", else 0.
  std::vector<std::int32_t> word_ids(const std::vector<PuncWord>& words) const;
  // One punctuation id per predicted position, run on the executor.
  std::expected<std::vector<std::size_t>, SpeechError> predict(std::vector<std::int32_t> ids) const;

  const PuncMap& marks() const { return marks_; }
  const CtTransformerOptions& options() const { return options_; }

 private:
  CtTransformerModel() = default;

  CtTransformerOptions options_;
  std::unordered_map<std::string, std::int32_t> vocab_;
  std::int32_t unk_id_ = 0;
  PuncMap marks_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
  std::shared_ptr<onnx::SharedSession> session_;
  onnx::BlockingExecutor executor_;
};

// The punctuation engine over a CT-Transformer model. Words are fed in batches with the words of
// an unfinished sentence carried over; a batch whose prediction count differs from its word
// count keeps its words without marks (no word is ever dropped).
class CtTransformerPunctuationEngine final : public PunctuationEngine {
 public:
  explicit CtTransformerPunctuationEngine(std::shared_ptr<const CtTransformerModel> model) : model_(std::move(model)) {}
  std::future<std::expected<std::string, SpeechError>> punctuate(std::string_view text) const override;

 private:
  std::expected<std::string, SpeechError> run(std::string_view text) const;
  std::shared_ptr<const CtTransformerModel> model_;
};

// Returns the text unchanged: for recognisers without a punctuation model.
class PassthroughPunctuationEngine final : public PunctuationEngine {
 public:
  std::future<std::expected<std::string, SpeechError>> punctuate(std::string_view text) const override;
};

}  // namespace brevo::transcribe
