/*
 * Verifies and deletes model repositories under a model folder, and works out the file paths the
 * recognition engines are built from. ModelManager resolves a repository name in the catalogue,
 * then does the file work under its file lock, one repository at a time. ModelService repeats that
 * check over the repositories a model requires, and resolve_model_resources builds the paths only
 * after the checks have passed.
 */
#include "model/model_service.h"

#include <sys/stat.h>

#include "model/verification.h"

namespace brevo::model {

namespace fs = std::filesystem;

namespace {

// The first name when its metadata can be read, else the second (not tested).
fs::path first_present(const fs::path& dir, std::string_view first, std::string_view second) {
  struct stat info {};
  fs::path preferred = dir / first;
  // stat follows links, so a dangling link counts as absent and the second name is returned.
  if (::stat(preferred.c_str(), &info) == 0) return preferred;
  return dir / second;
}

}  // namespace

// Gives true or false for the state of the files and an error when the check itself could not be
// done. The file lock is a plain std::mutex, so neither this method nor remove_repository may be
// called from work already running in with_file_lock.
std::expected<bool, ModelError> ModelManager::validate_repository(const fs::path& root, std::string_view dir) {
  auto repository = find_model_repository(dir);
  if (!repository) return std::unexpected(repository.error());
  return with_file_lock([&] { return validate_repository_files(root, **repository, false); });
}

std::expected<void, ModelError> ModelManager::remove_repository(const fs::path& root, std::string_view dir) {
  auto repository = find_model_repository(dir);
  if (!repository) return std::unexpected(repository.error());
  // The path is built from the catalogue entry, so a name the catalogue does not know never
  // reaches remove_all.
  fs::path path = root / (*repository)->dir;
  return with_file_lock([&]() -> std::expected<void, ModelError> {
    std::error_code ec;
    fs::remove_all(path, ec);
    // A folder that is already gone counts as removed.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(map_model_io_error(ec));
    return {};
  });
}

std::expected<bool, ModelError> ModelService::model_files_ready(const fs::path& root, const AsrModelDescriptor& model) {
  for (const auto& name : required_repositories(model)) {
    auto valid = manager_.validate_repository(root, name);
    // The first repository that is not ready or cannot be checked decides the result; later ones
    // are not looked at.
    if (!valid || !*valid) return valid;
  }
  return true;
}

std::expected<TranscriberResources, ModelError> ModelService::resolve_model_resources() {
  settings::ModelSettings current = settings_->read_model_settings();
  auto model = find_asr_model(current.default_asr_model_id);
  if (!model) return std::unexpected(model.error());
  for (const auto& name : required_repositories(**model)) {
    auto valid = manager_.validate_repository(current.model_root, name);
    if (!valid) return std::unexpected(valid.error());
    // Here files that are not ready are an error, whereas model_files_ready reports them as a
    // plain false.
    if (!*valid) return std::unexpected(ModelError(ModelError::Kind::DefaultNotReady));
  }
  return build_transcriber_resources(current.model_root, **model);
}

VadFiles vad_model_files(const fs::path& vad_dir) {
  return VadFiles{vad_dir / "config.yaml", vad_dir / "am.mvn",
                  first_present(vad_dir, "model_quant.onnx", "model.onnx")};
}

// Only composes paths: apart from the choice between quantised and full model files, nothing here
// looks at the disk, so callers verify the repositories first.
std::expected<TranscriberResources, ModelError> build_transcriber_resources(const fs::path& root,
                                                                            const AsrModelDescriptor& model) {
  using transcribe::AsrEngineKind;
  auto repository = find_model_repository(model.repository);
  if (!repository) return std::unexpected(repository.error());
  fs::path model_dir = root / (*repository)->dir;

  TranscriberResources resources;
  resources.model_id = model.id;
  resources.vad_dir = root / kVadRepository;
  resources.speaker_dir = root / kSpeakerRepository;
  resources.engine_type = model.engine_type;
  if (model.engine_type == AsrEngineKind::TranscribeCpp) {
    // This engine loads one file, the first in the catalogue entry, so the entry must not be empty
    // and its order matters.
    resources.asr = transcribe::SingleFile{model_dir / (*repository)->files.front().name};
  } else {
    transcribe::OnnxModel onnx{model_dir / "config.yaml", model_dir / "tokens.json", model_dir / "am.mvn",
                               first_present(model_dir, "model_quant.onnx", "model.onnx"), std::nullopt};
    if (model.engine_type == AsrEngineKind::ParaformerContextual) {
      onnx.contextual = transcribe::ContextualPaths{first_present(model_dir, "model_eb_quant.onnx", "model_eb.onnx"),
                                                    model_dir / "seg_dict"};
    }
    resources.asr = std::move(onnx);
  }
  // Only the three Paraformer kinds get punctuation files; for the others the optional stays
  // empty.
  if (model.engine_type == AsrEngineKind::ParaformerChinese || model.engine_type == AsrEngineKind::ParaformerEnglish ||
      model.engine_type == AsrEngineKind::ParaformerContextual) {
    fs::path punctuation = root / kPunctuationRepository;
    resources.punctuation = PunctuationFiles{punctuation / "config.yaml", punctuation / "tokens.json",
                                             first_present(punctuation, "model_quant.onnx", "model.onnx")};
  }
  return resources;
}

}  // namespace brevo::model
