#pragma once

#include <filesystem>
#include <optional>
#include <variant>

namespace brevo::transcribe {

// The extra files of the contextual Paraformer.
struct ContextualPaths {
  std::optional<std::filesystem::path> hotword_encoder_path;  // model_eb_quant.onnx or model_eb.onnx
  std::optional<std::filesystem::path> seg_dict_path;         // seg_dict

  bool operator==(const ContextualPaths&) const = default;
};

// An ONNX recogniser's directory. Nothing here checks that the files exist.
struct OnnxModel {
  std::filesystem::path config_path;  // config.yaml
  std::filesystem::path tokens_path;  // tokens.json
  std::filesystem::path cmvn_path;    // am.mvn
  std::filesystem::path model_path;   // model_quant.onnx when present, else model.onnx
  std::optional<ContextualPaths> contextual;

  bool operator==(const OnnxModel&) const = default;
};

// A speech-library model that is one file.
struct SingleFile {
  std::filesystem::path model_path;

  bool operator==(const SingleFile&) const = default;
};

// The files one speech recogniser is built from.
using ModelResources = std::variant<OnnxModel, SingleFile>;

// An independent deep copy (every path copied; absent parts stay absent).
ModelResources model_resources_clone(const ModelResources& resources);

}  // namespace brevo::transcribe
