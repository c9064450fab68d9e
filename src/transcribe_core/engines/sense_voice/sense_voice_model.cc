// GCC 12 reports a false -Wfree-nonheap-object inside std::packaged_task's result handling of
// this job's value (GCC bug 108088).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include "transcribe_core/engines/sense_voice/sense_voice_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "transcribe_core/config_loader/model_config.h"
#include "transcribe_core/decoding/vocab_json.h"
#include "transcribe_core/engines/onnx_support/asr_session.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

namespace {

// Turns each three-byte U+2581 into one space and copies other bytes unchanged. Near the end
// compare looks only at the bytes that remain, so a shorter tail does not match and nothing is
// read past the piece.
std::string replace_word_starts(std::string_view piece) {
  constexpr std::string_view kWordStart = "\xE2\x96\x81";
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size();) {
    if (piece.compare(i, kWordStart.size(), kWordStart) == 0) {
      out.push_back(' ');
      i += kWordStart.size();
    } else {
      out.push_back(piece[i++]);
    }
  }
  return out;
}

}  // namespace

SenseVoiceModel::SenseVoiceModel(FbankExtractor fbank, FeatureProcessor processor, std::vector<std::string> tokens,
                                 std::shared_ptr<onnx::SharedSession> session, onnx::BlockingExecutor executor)
    : fbank_(std::move(fbank)),
      processor_(std::move(processor)),
      tokens_(std::move(tokens)),
      session_(std::move(session)),
      executor_(std::move(executor)) {}

// The options are checked before any file is opened. The sample rate, mel count and LFR settings
// come from the model's configuration, while dither and the thread count come from the options.
std::expected<std::shared_ptr<const SenseVoiceModel>, std::string> SenseVoiceModel::load(
    const OnnxModel& files, const SenseVoiceOptions& options, onnx::BlockingExecutor executor) {
  if (auto valid = options.validate(); !valid) return std::unexpected(valid.error());
  auto config = load_model_config(files.config_path);
  if (!config) return std::unexpected(config.error());
  const auto& fe = config->frontend_conf;
  auto fbank = FbankExtractor::create({.sample_rate = static_cast<float>(fe.fs),
                                       .n_mels = fe.n_mels,
                                       .dither = options.dither,
                                       .window = FbankWindow::Hamming});
  if (!fbank) return std::unexpected(fbank.error().message);
  auto processor = FeatureProcessor::load(files.cmvn_path, {.lfr_m = fe.lfr_m, .lfr_n = fe.lfr_n});
  if (!processor) return std::unexpected(processor.error().message);
  auto tokens = load_vocab_json(files.tokens_path);
  if (!tokens) return std::unexpected(tokens.error());
  // An unset thread count takes asr_thread_count() instead.
  auto session = load_shared_session(files.model_path, {options.intra_op_threads.value_or(asr_thread_count())});
  if (!session) return std::unexpected(session.error());
  log::info(logs::kSenseVoice, "[transcribe][core] sensevoice_loaded tokens={}", tokens->size());
  // The constructor is private, so std::make_shared could not call it; new inside this member can.
  return std::shared_ptr<const SenseVoiceModel>(new SenseVoiceModel(
      std::move(*fbank), std::move(*processor), std::move(*tokens), std::move(*session), std::move(executor)));
}

// Builds the four inputs, runs the model and takes the best id per frame, all inside with_session.
// A missing output, an empty length tensor or an empty vocabulary throws, while a failed run or an
// output of the wrong type or rank comes back as an error string; callers have to deal with both.
std::expected<FrameIds, std::string> run_sense_voice(onnx::SharedSession& session, FeatureMatrix features,
                                                     std::int32_t language) {
  return session.with_session([&](onnx::OnnxSession& s) -> std::expected<FrameIds, std::string> {
    const auto t = static_cast<std::int64_t>(features.rows);
    std::vector<onnx::NamedTensor> inputs;
    inputs.push_back(
        {"speech", onnx::Tensor::f32({1, t, static_cast<std::int64_t>(features.cols)}, std::move(features.values))});
    // The batch holds one utterance, so its length is simply all T rows, with no padding to leave
    // out.
    inputs.push_back({"speech_lengths", onnx::Tensor::i32({1}, {static_cast<std::int32_t>(t)})});
    inputs.push_back({"language", onnx::Tensor::i32({1}, {language})});
    inputs.push_back({"textnorm", onnx::Tensor::i32({1}, {kSenseVoiceTextNorm})});
    auto outputs = s.run(inputs);
    if (!outputs) {
      // These texts stand in the order the inputs were pushed above; keep the two lists in step
      // when an input is added or moved.
      static constexpr std::array<std::string_view, 4> kInputs{
          "创建 speech tensor 失败: ", "创建 speech_lengths tensor 失败: ", "创建 language tensor 失败: ",
          "创建 textnorm tensor 失败: "};
      return std::unexpected(describe_run_error(outputs.error(), kInputs, "ONNX 推理失败: "));
    }
    const onnx::Tensor* logits = outputs->find("ctc_logits");
    if (logits == nullptr) throw std::runtime_error("model output \"ctc_logits\" not found");
    if (logits->as_f32() == nullptr) return std::unexpected("提取 ctc_logits 失败: tensor is not float");
    const onnx::Tensor* lens = outputs->find("encoder_out_lens");
    if (lens == nullptr) throw std::runtime_error("model output \"encoder_out_lens\" not found");
    if (lens->as_i32() == nullptr) return std::unexpected("提取 encoder_out_lens 失败: tensor is not int32");
    if (logits->shape.size() != 3) return std::unexpected("ctc_logits 维度错误: " + onnx::shape_debug(logits->shape));
    if (lens->as_i32()->empty()) throw std::runtime_error("model output \"encoder_out_lens\" is empty");
    const auto frames = static_cast<std::size_t>(logits->shape[1]);
    const auto vocab = static_cast<std::size_t>(logits->shape[2]);
    if (vocab == 0) throw std::runtime_error("model output \"ctc_logits\" has no vocabulary");
    // A negative length counts as 0. Cast directly, -1 would become a huge number and the min
    // below would then accept every frame.
    const auto valid = static_cast<std::size_t>(std::max<std::int32_t>((*lens->as_i32())[0], 0));
    const std::size_t n = std::min(frames, valid);
    const std::vector<float>& scores = *logits->as_f32();
    std::vector<std::int64_t> ids;
    // With 100 frames and a length of 54, frames 4 to 53 are decoded, giving 50 ids; the first of
    // them is frame 4 of the output. When n is 4 or less the list stays empty.
    for (std::size_t f = kSenseVoiceSkippedFrames; f < n; ++f) {
      const float* row = scores.data() + f * vocab;
      // A row holding nothing above negative infinity, such as one of all NaN, leaves best_id at
      // 0, the blank, and so emits no token later.
      float best = -std::numeric_limits<float>::infinity();
      std::size_t best_id = 0;
      for (std::size_t v = 0; v < vocab; ++v) {
        if (row[v] > best) {  // the first of equal maxima; NaN compares false
          best = row[v];
          best_id = v;
        }
      }
      ids.push_back(static_cast<std::int64_t>(best_id));
    }
    return FrameIds{std::move(ids)};
  });
}

// Positions count from the first decoded frame, not from the model's first output frame. For ids
// 0, 5, 5, 0, 5, with 5 an ordinary piece, tokens come out at i = 1 (30 ms) and i = 4 (210 ms):
// the second 5 is a repeat, the last one follows a blank.
std::vector<TimedToken> decode_ctc_timed(const std::vector<std::int64_t>& ids, const std::vector<std::string>& tokens) {
  std::vector<TimedToken> out;
  // Starting from the blank lets the very first frame emit, since the blank itself never does.
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::int64_t k = ids[i];
    const bool emits = k >= 0 && static_cast<std::size_t>(k) < tokens.size() && k != 0 && k != previous;
    // Updated before the skips below, so blanks, ids outside the vocabulary and dropped pieces
    // also separate two equal ids.
    previous = k;
    if (!emits) continue;
    const std::string& piece = tokens[static_cast<std::size_t>(k)];
    // Only the opening "<|" is tested; the closing part is not looked at.
    if (piece.size() >= 2 && piece.starts_with("<|")) continue;
    // The arithmetic is unsigned, so 60·0 − 30 would wrap to a huge time; the first frame is
    // therefore set to 0 apart.
    out.push_back({replace_word_starts(piece), i == 0 ? 0 : 60 * static_cast<std::uint64_t>(i) - 30});
  }
  return out;
}

// Features are computed directly in this call, and only the model run goes through
// run_inference_job; the CTC decoding follows once the ids are back.
std::expected<std::vector<TimedToken>, SpeechError> SenseVoiceModel::recognize_timed(const AudioBuffer& audio,
                                                                                     std::string_view language) const {
  if (audio.samples.empty()) return std::vector<TimedToken>{};
  auto fbank = fbank_.compute(audio.samples);
  if (!fbank) return std::unexpected(fbank.error());
  FeatureMatrix features = processor_.apply_lfr_cmvn(std::move(*fbank));
  const std::int32_t language_id = sense_voice_language_id(language);
  // The job holds its own share of the session and owns the features, borrowing neither the audio
  // nor this object. It is mutable so the matrix can be moved into the run, which leaves it good
  // for a single call.
  auto job = onnx::run_inference_job(
      executor_,
      [session = session_, features = std::move(features), language_id]() mutable {
        return run_sense_voice(*session, std::move(features), language_id);
      },
      "推理任务失败: ");
  // There are two layers of failure: the outer one is the job's own, the inner one is the message
  // run_sense_voice returned.
  if (!job) return std::unexpected(SpeechError::general(job.error()));
  if (!*job) return std::unexpected(SpeechError::general(job->error()));
  return decode_ctc_timed((*job)->ids, tokens_);
}

}  // namespace brevo::transcribe
