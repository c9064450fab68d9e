#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "model/fair_lock.h"
#include "model/model_error.h"
#include "model/transcriber.h"
#include "transcribe_core/onnx/inference_job.h"

namespace brevo::model {

// How the slot loads: the engines of the default model, and its speaker engine on demand.
class TranscriberLoader {
 public:
  virtual ~TranscriberLoader() = default;
  virtual std::expected<Transcriber, ModelError> build_transcriber() = 0;
  virtual std::expected<transcribe::SharedSpeakerDiarizationEngine, ModelError> load_speaker_engine() = 0;
};

// The model service as loader: resolve (verifying the default's repositories), then build with
// the default factories, whose model runs go through `executor`.
class ServiceTranscriberLoader final : public TranscriberLoader {
 public:
  ServiceTranscriberLoader(std::shared_ptr<ModelService> service, onnx::BlockingExecutor executor = {})
      : service_(std::move(service)), executor_(std::move(executor)) {}
  std::expected<Transcriber, ModelError> build_transcriber() override;
  std::expected<transcribe::SharedSpeakerDiarizationEngine, ModelError> load_speaker_engine() override;

 private:
  std::shared_ptr<ModelService> service_;
  onnx::BlockingExecutor executor_;
};

// What a caller holds while it recognises: copies of the engines and a share of the slot's
// lease token (the slot never unloads while a share is out).
struct TranscriberLease {
  transcribe::SharedVadEngine vad_engine;
  transcribe::SharedAsrEngine asr_engine;
  transcribe::SharedPunctuationEngine punctuation_engine;
  transcribe::SharedSpeakerDiarizationEngine speaker_engine;  // only when asked for
  std::shared_ptr<const int> token;
};

// The one holder of loaded engines, lent to file tasks and live recordings alike. Loads lazily
// on the first acquire, adds the speaker engine when a caller needs it, reuses what is loaded,
// and unloads only on a release that finds no lease out.
class TranscriberSlot {
 public:
  explicit TranscriberSlot(std::shared_ptr<TranscriberLoader> loader)
      : loader_(std::move(loader)), token_(std::make_shared<const int>(0)) {}

  std::expected<TranscriberLease, ModelError> acquire(bool with_speaker);
  // Never waits: a slot busy with an acquire, or with a lease out, stays as it is.
  void release(std::string_view reason);
  bool is_ready(bool with_speaker);

 private:
  std::shared_ptr<TranscriberLoader> loader_;
  std::shared_ptr<const int> token_;
  FairLock lock_;
  std::optional<Transcriber> transcriber_;
};

}  // namespace brevo::model
