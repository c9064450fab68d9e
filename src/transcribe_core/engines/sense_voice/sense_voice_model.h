#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/sense_voice/sense_voice_config.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/resources/model_resources.h"

namespace brevo::transcribe {

// The loaded SenseVoice model: front end, vocabulary and session. Immutable.
class SenseVoiceModel {
 public:
  // Configuration, CMVN, tokens.json, then the model file; the first failure's message.
  static std::expected<std::shared_ptr<const SenseVoiceModel>, std::string> load(const OnnxModel& files,
                                                                                 const SenseVoiceOptions& options,
                                                                                 onnx::BlockingExecutor executor = {});

  // Timed tokens of one 16 kHz mono buffer (format checked by the caller); empty audio gives
  // no tokens without a model run.
  std::expected<std::vector<TimedToken>, SpeechError> recognize_timed(const AudioBuffer& audio,
                                                                      std::string_view language) const;

  const std::vector<std::string>& tokens() const { return tokens_; }

 private:
  SenseVoiceModel(FbankExtractor fbank, FeatureProcessor processor, std::vector<std::string> tokens,
                  std::shared_ptr<onnx::SharedSession> session, onnx::BlockingExecutor executor);

  FbankExtractor fbank_;
  FeatureProcessor processor_;
  std::vector<std::string> tokens_;
  std::shared_ptr<onnx::SharedSession> session_;
  onnx::BlockingExecutor executor_;
};

// The best id of every decoded frame, in frame order.
struct FrameIds {
  std::vector<std::int64_t> ids;
};

// One run on T rows of features: the best id of every valid frame after the skipped ones (the
// first of equal maxima; NaN never wins). Takes the session lock; runs on the blocking pool.
std::expected<FrameIds, std::string> run_sense_voice(onnx::SharedSession& session, FeatureMatrix features,
                                                     std::int32_t language);

// Greedy CTC over the decoded frames: a frame emits when its id is in the vocabulary, not the
// blank 0 and differs from the previous frame's id; "<|…|>" pieces are dropped; U+2581 becomes a
// space; frame i is at 60·i − 30 ms (0 for the first).
std::vector<TimedToken> decode_ctc_timed(const std::vector<std::int64_t>& ids, const std::vector<std::string>& tokens);

}  // namespace brevo::transcribe
