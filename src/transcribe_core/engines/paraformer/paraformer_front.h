#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/decoding/token_decoder.h"
#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_session.h"
#include "transcribe_core/resources/model_resources.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// What every Paraformer model (plain and contextual) is made of: the front end, the token
// decoder, the one shared session and where its runs happen.
struct ParaformerParts {
  FbankExtractor fbank;
  FeatureProcessor processor;
  TokenDecoder decoder;
};

// config.yaml, am.mvn and tokens.json of `model` (fbank at `dither`, Hamming window); the
// errors of the configuration, CMVN and vocabulary readers unchanged.
std::expected<ParaformerParts, std::string> load_paraformer_parts(const OnnxModel& model, float dither);

// What one run gives back: the scores and the model's token count.
struct ParaformerOutput {
  TokenScores scores;
  std::int64_t token_count = 0;
};

// One run of a Paraformer session on T rows of features, with the contextual model's bias
// embedding when given ([1, R, 512]). Takes the session lock; runs on the blocking pool.
// Throws when the model lacks "logits" or "token_num", which the job reports as failed.
std::expected<ParaformerOutput, std::string> run_paraformer(onnx::SharedSession& session, FeatureMatrix features,
                                                            std::optional<onnx::Tensor> bias_embed);

// The whole recognition of one buffer: format and empty checks, features, the run on
// `executor`, decoding and trimming. Fails with "未识别到有效文本" when nothing is left.
std::expected<std::string, SpeechError> recognize_paraformer(std::string_view engine_name, const ParaformerParts& parts,
                                                             const std::shared_ptr<onnx::SharedSession>& session,
                                                             const onnx::BlockingExecutor& executor,
                                                             const AudioBuffer& audio,
                                                             std::optional<onnx::Tensor> bias_embed);

}  // namespace brevo::transcribe
