#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "transcribe_core/engines/punctuation_engine.h"
#include "transcribe_core/resources/model_resources.h"
#include "transcribe_core/vad_engine/fsmn_vad.h"

namespace brevo::transcribe {

// Where the builder of a transcriber finds the files of every model it loads. Failures are the
// resolving module's own message.
class ModelResolver {
 public:
  virtual ~ModelResolver() = default;
  virtual std::expected<VadModelPaths, std::string> vad_paths() const = 0;
  virtual std::expected<ModelResources, std::string> asr_resources() const = 0;
  virtual std::expected<std::optional<PunctuationModelPaths>, std::string> punctuation_paths() const = 0;
  virtual std::expected<std::optional<std::filesystem::path>, std::string> speaker_model_file() const = 0;
};

// A resolver that holds one value of each and hands out independent copies; never fails.
class FixedModelResolver final : public ModelResolver {
 public:
  FixedModelResolver(VadModelPaths vad, ModelResources asr, std::optional<PunctuationModelPaths> punctuation,
                     std::optional<std::filesystem::path> speaker_model)
      : vad_(std::move(vad)),
        asr_(std::move(asr)),
        punctuation_(std::move(punctuation)),
        speaker_model_(std::move(speaker_model)) {}

  std::expected<VadModelPaths, std::string> vad_paths() const override { return vad_; }
  std::expected<ModelResources, std::string> asr_resources() const override { return model_resources_clone(asr_); }
  std::expected<std::optional<PunctuationModelPaths>, std::string> punctuation_paths() const override {
    return punctuation_;
  }
  std::expected<std::optional<std::filesystem::path>, std::string> speaker_model_file() const override {
    return speaker_model_;
  }

 private:
  VadModelPaths vad_;
  ModelResources asr_;
  std::optional<PunctuationModelPaths> punctuation_;
  std::optional<std::filesystem::path> speaker_model_;
};

}  // namespace brevo::transcribe
