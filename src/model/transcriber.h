#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/model_service.h"
#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/punctuation_engine.h"
#include "transcribe_core/engines/speaker_diarization.h"
#include "transcribe_core/vad_engine/vad_engine.h"

// One loaded set of speech engines and how it is assembled from model files and factories.
namespace brevo::model {

struct Transcriber {
  transcribe::SharedVadEngine vad_engine;
  transcribe::SharedAsrEngine asr_engine;
  transcribe::SharedPunctuationEngine punctuation_engine;
  transcribe::SharedSpeakerDiarizationEngine speaker_engine;  // null until a caller needed it
};

// Text unchanged: the punctuation of models that bring their own (or none).
class PassthroughPunctuationEngine final : public transcribe::PunctuationEngine {
 public:
  std::future<std::expected<std::string, transcribe::SpeechError>> punctuate(std::string_view text) const override;
};

// Where the builder takes its model files from; each answer may be an error text.
class ModelResolver {
 public:
  virtual ~ModelResolver() = default;
  virtual std::expected<VadFiles, std::string> vad_resources() = 0;
  virtual std::expected<transcribe::ModelResources, std::string> asr_resources(transcribe::AsrEngineType type) = 0;
  virtual std::expected<std::optional<PunctuationFiles>, std::string> punctuation_resources() = 0;
  virtual std::expected<std::optional<std::filesystem::path>, std::string> speaker_resources() = 0;
};

// Fixed answers from one resolution of the default model; never a speaker path.
class DefaultModelResolver final : public ModelResolver {
 public:
  explicit DefaultModelResolver(const TranscriberResources& resources)
      : vad_(vad_model_files(resources.vad_dir)), asr_(resources.asr), punctuation_(resources.punctuation) {}
  std::expected<VadFiles, std::string> vad_resources() override { return vad_; }
  std::expected<transcribe::ModelResources, std::string> asr_resources(transcribe::AsrEngineType) override {
    return transcribe::model_resources_clone(asr_);
  }
  std::expected<std::optional<PunctuationFiles>, std::string> punctuation_resources() override { return punctuation_; }
  std::expected<std::optional<std::filesystem::path>, std::string> speaker_resources() override {
    return std::optional<std::filesystem::path>();
  }

 private:
  VadFiles vad_;
  transcribe::ModelResources asr_;
  std::optional<PunctuationFiles> punctuation_;
};

// Assembles a Transcriber; stops at the first missing part or failing factory with its text.
struct TranscriberBuilder {
  transcribe::AsrEngineType engine_type;
  std::shared_ptr<ModelResolver> model_resolver;
  std::shared_ptr<transcribe::VadEngineFactory> vad_engine_factory;
  std::shared_ptr<transcribe::AsrEngineFactory> asr_engine_factory;
  std::shared_ptr<transcribe::PunctuationEngineFactory> punctuation_engine_factory;
  std::shared_ptr<transcribe::SpeakerDiarizationEngineFactory> speaker_diarization_engine_factory;
  bool diarization_enabled = false;
  bool cpu_only = false;

  std::expected<Transcriber, std::string> build() const;
};

}  // namespace brevo::model
