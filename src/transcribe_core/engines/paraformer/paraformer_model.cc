/*
 * Loads a Paraformer model in order of cost: options, then the front end and decoder, then the
 * ONNX session. The first failure ends the load, so a caller gets either a complete model or a
 * message.
 */
#include "transcribe_core/engines/paraformer/paraformer_model.h"

#include "transcribe_core/engines/onnx_support/asr_session.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

std::expected<std::shared_ptr<const ParaformerModel>, std::string> ParaformerModel::load(
    const OnnxModel& files, const ParaformerOptions& options, onnx::BlockingExecutor executor) {
  if (auto valid = options.validate(); !valid) return std::unexpected(valid.error());
  auto parts = load_paraformer_parts(files, options.dither);
  if (!parts) return std::unexpected(parts.error());
  // A thread count set in the options wins over the one derived from the machine.
  auto session = load_shared_session(files.model_path, {options.intra_op_threads.value_or(asr_thread_count())});
  if (!session) return std::unexpected(session.error());
  if (options.language == ParaformerLanguage::Chinese) {
    log::info(logs::kParaformerChinese, "✅ Paraformer 中文引擎初始化成功");
  } else {
    log::info(logs::kParaformerEnglish, "✅ Paraformer 英文引擎初始化成功");
  }
  // The constructor is private, which rules out `make_shared`.
  return std::shared_ptr<const ParaformerModel>(
      new ParaformerModel(options, std::move(*parts), std::move(*session), std::move(executor)));
}

}  // namespace brevo::transcribe
