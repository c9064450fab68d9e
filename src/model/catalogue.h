#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/model_error.h"
#include "transcribe_core/engines/asr_engine.h"

namespace brevo::model {

// One pinned file of a repository: its name in the repository folder, its download address,
// and the size and SHA-256 digest (64 lower-case hex digits) the downloaded bytes must have.
// A digest not known yet is empty: such a file is taken from the hub when it has the pinned
// size and passes the content check of its kind, and from then on is held to the digest it
// had then (recorded in the repository's verification cache).
struct ModelFile {
  std::string name;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;

  bool pinned() const { return !sha256.empty(); }
};

// One downloadable repository: a folder of the model root named `dir` with its files in order.
struct ModelRepository {
  std::string dir;
  std::vector<ModelFile> files;

  std::uint64_t total_bytes() const;
};

// One selectable recognition model.
struct AsrModelDescriptor {
  std::string id;
  std::string name;
  std::string description;
  std::string repository;
  transcribe::AsrEngineKind engine_type;
};

inline constexpr std::string_view kVadRepository = "speech_fsmn_vad_zh-cn-16k-common-onnx";
inline constexpr std::string_view kPunctuationRepository = "punc_ct-transformer_zh-cn-common-vocab272727-onnx";
inline constexpr std::string_view kSpeakerRepository = "speech_campplus_sv_zh-cn_16k-common-onnx";
inline constexpr std::string_view kContextualModelId = "paraformer-large-zh-cn-contextual";

// The hub every address points at, and the second account that hosts some repositories.
// Both are fixed when the program is built; BREVO_MODEL_HUB_ORIGIN and BREVO_MODEL_HUB_ACCOUNT
// replace them (tests point the hub at a server on 127.0.0.1).
struct HubConfig {
  std::string origin;
  std::string second_account;
  static HubConfig from_environment();
};

// The fixed catalogue: nine repositories and six recognition models. It is built once per
// process and never changes. BREVO_MODEL_CATALOGUE_PINS names a JSON file that replaces the
// size and digest of chosen files ({"<dir>/<name>": {"size": n, "sha256": "..."}}), so that
// tests run the whole road on stand-in files; the shipped pins are never changed otherwise.
class Catalogue {
 public:
  static const Catalogue& instance();
  // The shipped table with addresses on `hub` (no pin override).
  static Catalogue shipped(const HubConfig& hub);

  const std::vector<ModelRepository>& repositories() const { return repositories_; }
  const std::vector<AsrModelDescriptor>& models() const { return models_; }

  std::expected<const ModelRepository*, ModelError> find_repository(std::string_view dir) const;
  std::expected<const AsrModelDescriptor*, ModelError> find_model(std::string_view id) const;

  // Replaces the size and digest of the named files; fails with a description of the fault.
  std::expected<void, std::string> apply_pin_override(std::string_view json_text);

 private:
  std::vector<ModelRepository> repositories_;
  std::vector<AsrModelDescriptor> models_;
};

// The lookups every other part uses, on the process catalogue.
std::expected<const ModelRepository*, ModelError> find_model_repository(std::string_view dir);
std::expected<const AsrModelDescriptor*, ModelError> find_asr_model(std::string_view id);

// The repositories a model needs before it can run, in order: its own, voice activity,
// punctuation (Paraformer kinds only), speaker embeddings.
std::vector<std::string> required_repositories(const AsrModelDescriptor& model);

}  // namespace brevo::model
