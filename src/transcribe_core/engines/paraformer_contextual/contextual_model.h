#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transcribe_core/engines/paraformer/paraformer_front.h"
#include "transcribe_core/engines/paraformer_contextual/contextual_config.h"
#include "transcribe_core/engines/paraformer_contextual/hotword_processor.h"

namespace brevo::transcribe {

// The loaded contextual Paraformer: the Paraformer parts and main session, the hot-word encoder
// session and word lists, and the cached bias embedding that every run sends. Nothing in the
// program supplies hot words, so the list stays empty and the embedding stays one row of zeros;
// the encoder is loaded (its loading decides whether the model can be used) but never run.
class ContextualParaformerModel {
 public:
  static std::expected<std::shared_ptr<const ContextualParaformerModel>, std::string> load(
      const OnnxModel& files, const ContextualOptions& options, onnx::BlockingExecutor executor = {});

  const ParaformerParts& parts() const { return parts_; }
  const std::shared_ptr<onnx::SharedSession>& session() const { return session_; }
  const onnx::BlockingExecutor& executor() const { return executor_; }
  const HotwordProcessor& hotword_processor() const { return hotwords_; }
  std::size_t hotword_count() const;
  // A copy of the cached embedding as the model input [1, R, 512].
  onnx::Tensor bias_embed_input() const;

 private:
  ContextualParaformerModel(ParaformerParts parts, std::shared_ptr<onnx::SharedSession> session,
                            std::shared_ptr<onnx::SharedSession> hotword_session, HotwordProcessor hotwords,
                            onnx::BlockingExecutor executor);

  ParaformerParts parts_;
  std::shared_ptr<onnx::SharedSession> session_;
  std::shared_ptr<onnx::SharedSession> hotword_session_;
  HotwordProcessor hotwords_;
  onnx::BlockingExecutor executor_;
  mutable std::mutex cache_mutex_;  // guards the two below
  std::vector<std::string> hotword_list_;
  std::vector<float> bias_embed_;  // rows × 512
};

}  // namespace brevo::transcribe
