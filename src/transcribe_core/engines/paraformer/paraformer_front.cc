/*
 * Carries a Paraformer recognition from samples to text. `load_paraformer_parts` builds the front
 * end and decoder once; `recognize_paraformer` then checks the audio, computes features on the
 * calling thread, hands `run_paraformer` to the executor and decodes the scores it returns. The
 * session is used only under its lock, while the parts are only read.
 */
#include "transcribe_core/engines/paraformer/paraformer_front.h"

#include <array>
#include <stdexcept>

#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/engines/engine_audio.h"
#include "transcribe_core/engines/onnx_support/asr_session.h"
#include "transcribe_core/text/unicode_text.h"

namespace brevo::transcribe {

std::expected<ParaformerParts, std::string> load_paraformer_parts(const OnnxModel& model, float dither) {
  // The configuration comes first because the later steps take their sample rate, mel count, frame
  // stacking and predictor bias from it.
  auto config = load_model_config(model.config_path);
  if (!config) return std::unexpected(config.error());
  const auto& fe = config->frontend_conf;
  auto fbank = FbankExtractor::create({.sample_rate = static_cast<float>(fe.fs),
                                       .n_mels = fe.n_mels,
                                       .dither = dither,
                                       .window = FbankWindow::Hamming});
  if (!fbank) return std::unexpected(fbank.error().message);
  auto processor = FeatureProcessor::load(model.cmvn_path, {.lfr_m = fe.lfr_m, .lfr_n = fe.lfr_n});
  if (!processor) return std::unexpected(processor.error().message);
  // A configuration without a predictor bias decodes with 0.
  auto decoder = TokenDecoder::load(model.tokens_path, config->model_conf.predictor_bias.value_or(0));
  if (!decoder) return std::unexpected(decoder.error());
  return ParaformerParts{std::move(*fbank), std::move(*processor), std::move(*decoder)};
}

std::expected<ParaformerOutput, std::string> run_paraformer(onnx::SharedSession& session, FeatureMatrix features,
                                                            std::optional<onnx::Tensor> bias_embed) {
  // The whole exchange stays inside the callback, so the session is not touched outside
  // `with_session`; the scores leave it by value.
  return session.with_session([&](onnx::OnnxSession& s) -> std::expected<ParaformerOutput, std::string> {
    // One utterance per run: the batch is 1 and the length input equals the row count, so no row
    // is marked as padding. 120 rows of 560 values go in as [1, 120, 560] with length 120.
    const auto t = static_cast<std::int64_t>(features.rows);
    std::vector<onnx::NamedTensor> inputs;
    inputs.push_back(
        {"speech", onnx::Tensor::f32({1, t, static_cast<std::int64_t>(features.cols)}, std::move(features.values))});
    inputs.push_back({"speech_lengths", onnx::Tensor::i32({1}, {static_cast<std::int32_t>(t)})});
    // Pushed last, so the first two inputs keep their positions whether or not a bias is given.
    if (bias_embed) inputs.push_back({"bias_embed", std::move(*bias_embed)});
    auto outputs = s.run(inputs);
    if (!outputs) {
      // Same order as the pushes above, since the error carries an input index: a failure at index
      // 1 is worded with the len prefix. Without a bias the third entry is simply not reached.
      static constexpr std::array<std::string_view, 3> kInputs{
          "创建 feats tensor 失败: ", "创建 len tensor 失败: ", "创建 bias tensor 失败: "};
      return std::unexpected(describe_run_error(outputs.error(), kInputs, "ONNX 推理失败: "));
    }
    // Looks outputs up by name, so the order in which the model lists them does not matter. The
    // pointer leads into `outputs` and is valid only while that lives.
    auto take = [&](std::string_view name) -> onnx::Tensor* {
      for (auto& named : outputs->all()) {
        if (named.name == name) return &named.tensor;
      }
      return nullptr;
    };
    onnx::Tensor* logits = take("logits");
    // A missing output is thrown, while a wrong type or rank is returned as an error; the two
    // reach the caller through different layers of the job's result.
    if (logits == nullptr) throw std::runtime_error("model output \"logits\" not found");
    if (logits->as_f32() == nullptr) return std::unexpected("提取 logits 失败: tensor is not float");
    // The rank must be known to be 3 before the shape is indexed below.
    if (logits->shape.size() != 3) return std::unexpected("logits 维度错误: " + onnx::shape_debug(logits->shape));
    const onnx::Tensor* count = take("token_num");
    if (count == nullptr) throw std::runtime_error("model output \"token_num\" not found");
    if (count->as_i32() == nullptr) return std::unexpected("提取 token_num 失败: tensor is not int32");
    if (count->as_i32()->empty()) throw std::runtime_error("model output \"token_num\" is empty");
    ParaformerOutput out;
    out.scores.batch = static_cast<std::size_t>(logits->shape[0]);
    out.scores.positions = static_cast<std::size_t>(logits->shape[1]);
    out.scores.vocab = static_cast<std::size_t>(logits->shape[2]);
    // Moves the scores out instead of copying them; `outputs` is local and its logits are not read
    // again.
    out.scores.values = std::move(*logits->as_f32());
    // The batch holds one utterance, so the first count is the one that applies.
    out.token_count = (*count->as_i32())[0];
    return out;
  });
}

std::expected<std::string, SpeechError> recognize_paraformer(std::string_view engine_name, const ParaformerParts& parts,
                                                             const std::shared_ptr<onnx::SharedSession>& session,
                                                             const onnx::BlockingExecutor& executor,
                                                             const AudioBuffer& audio,
                                                             std::optional<onnx::Tensor> bias_embed) {
  // The format is checked before emptiness, so an empty buffer in the wrong format gets the format
  // message.
  if (auto ok = check_audio_spec(engine_name, speech_model_audio_spec(), audio); !ok)
    return std::unexpected(ok.error());
  if (audio.samples.empty()) return std::unexpected(SpeechError::general("音频数据为空"));
  auto fbank = parts.fbank.compute(audio.samples);
  if (!fbank) return std::unexpected(fbank.error());
  FeatureMatrix features = parts.processor.apply_lfr_cmvn(std::move(*fbank));
  // The job owns what it needs: a share of the session, the features and the bias. The lambda is
  // mutable because it moves the last two out, so it can be run only once.
  auto job = onnx::run_inference_job(
      executor,
      [session, features = std::move(features), bias = std::move(bias_embed)]() mutable {
        return run_paraformer(*session, std::move(features), std::move(bias));
      },
      "推理任务失败: ");
  // Two layers of failure: the outer one is the job itself, the inner one the message
  // `run_paraformer` returned. Both must be ruled out before the scores are read.
  if (!job) return std::unexpected(SpeechError::general(job.error()));
  if (!*job) return std::unexpected(SpeechError::general(job->error()));
  const std::string text = parts.decoder.decode((*job)->scores, (*job)->token_count);
  // `trimmed` is a view into `text`, hence the named local and the copy on return.
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::unexpected(SpeechError::general("未识别到有效文本"));
  return std::string(trimmed);
}

}  // namespace brevo::transcribe
