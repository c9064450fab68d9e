/*
 * Bundles what a Paraformer recogniser needs for each call, so that recognisers can share one
 * loaded model through a pointer to const. `load` is the way to obtain one; afterwards the
 * accessors hand out references into it.
 */
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "transcribe_core/engines/paraformer/paraformer_config.h"
#include "transcribe_core/engines/paraformer/paraformer_front.h"

namespace brevo::transcribe {

// A loaded Paraformer model (Chinese or English): front end, decoder and session. Immutable.
class ParaformerModel {
 public:
  // Configuration, CMVN, vocabulary, then the model file; the first failure's message.
  static std::expected<std::shared_ptr<const ParaformerModel>, std::string> load(const OnnxModel& files,
                                                                                 const ParaformerOptions& options,
                                                                                 onnx::BlockingExecutor executor = {});

  // This and the accessors below return references that live only as long as the model, so callers
  // must hold their shared pointer while using them.
  const ParaformerOptions& options() const { return options_; }
  const ParaformerParts& parts() const { return parts_; }
  // The pointer is const but the session behind it is not, which lets a const model still run
  // inference.
  const std::shared_ptr<onnx::SharedSession>& session() const { return session_; }
  const onnx::BlockingExecutor& executor() const { return executor_; }

 private:
  // Private, so a model can only come from `load`, after its options and files have been checked.
  ParaformerModel(ParaformerOptions options, ParaformerParts parts, std::shared_ptr<onnx::SharedSession> session,
                  onnx::BlockingExecutor executor)
      : options_(std::move(options)),
        parts_(std::move(parts)),
        session_(std::move(session)),
        executor_(std::move(executor)) {}

  ParaformerOptions options_;
  ParaformerParts parts_;
  std::shared_ptr<onnx::SharedSession> session_;
  onnx::BlockingExecutor executor_;
};

}  // namespace brevo::transcribe
