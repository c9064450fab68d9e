/*
 * Reports which listed models are usable and changes the default or deletes a model.
 * build_model_state is the centre: it reads the settings once, checks repositories through the
 * ModelManager and derives the flags of each listed model. select_default_model and delete_model
 * hold the service's operation lock while they check, change and rebuild that state, then announce
 * it once the lock is released. The to_json functions give the results the shape sent to the
 * caller.
 */
#include "model/model_state.h"

#include <map>
#include <mutex>

#include "base/text/path_text.h"
#include "model/log_channels.h"

namespace brevo::model {

namespace {

// Keeps "files are missing or wrong" (NotReady) apart from "the files could not be examined"
// (CheckFailed), which the caller sees as separate flags.
enum class RepositoryState { NotReady, Ready, CheckFailed };

// The order carries meaning: model_languages hands out the first six entries, "auto" to "ko", as
// the SenseVoice set, so a new code belongs after them unless SenseVoice is to offer it too.
constexpr std::string_view kAllLanguages[] = {"auto", "zh", "en", "yue", "ja", "ko", "ar", "de", "fr", "es", "pt",
                                              "id",   "it", "ru", "th",  "vi", "tr", "hi", "ms", "nl", "sv", "da",
                                              "fi",   "pl", "cs", "fil", "fa", "el", "ro", "hu", "mk"};

// JSON text must be UTF-8 and a Linux path need not be, so the string sent may differ from the
// real path and is meant for display.
std::string path_string(const std::filesystem::path& path) { return text::path_to_utf8_lossy(path); }

}  // namespace

nlohmann::ordered_json to_json(const ModelState& state) {
  nlohmann::ordered_json json;
  json["model_root"] = path_string(state.model_root);
  json["default_asr_model_id"] = state.default_asr_model_id;
  json["default_model_ready"] = state.default_model_ready;
  json["models"] = nlohmann::ordered_json::array();
  for (const auto& model : state.models) {
    nlohmann::ordered_json entry;
    entry["id"] = model.id;
    entry["name"] = model.name;
    entry["description"] = model.description;
    entry["files_ready"] = model.files_ready;
    entry["check_failed"] = model.check_failed;
    entry["download_available"] = model.download_available;
    entry["ready"] = model.ready;
    entry["is_default"] = model.is_default;
    json["models"].push_back(std::move(entry));
  }
  return json;
}

nlohmann::ordered_json to_json(const DefaultModelCheck& check) {
  nlohmann::ordered_json json;
  json["ready"] = check.ready;
  json["download_available"] = check.download_available;
  json["model_root"] = path_string(check.model_root);
  json["default_asr_model_id"] = check.default_asr_model_id;
  return json;
}

// The pointers refer to entries of the catalogue singleton; the caller does not own them.
std::vector<const AsrModelDescriptor*> listed_models() {
  std::vector<const AsrModelDescriptor*> listed;
  for (const auto& model : Catalogue::instance().models()) {
    if (model.id != kContextualModelId) listed.push_back(&model);
  }
  return listed;
}

std::vector<std::string_view> model_languages(transcribe::AsrEngineKind kind) {
  using transcribe::AsrEngineKind;
  switch (kind) {
    case AsrEngineKind::SenseVoice:
      return {std::begin(kAllLanguages), std::begin(kAllLanguages) + 6};
    case AsrEngineKind::TranscribeCpp:
      return {std::begin(kAllLanguages), std::end(kAllLanguages)};
    // Other kinds have no list here and give an empty vector, not an error.
    default:
      return {};
  }
}

// Remembers each repository's result by name for the length of one call, so a repository that
// several models require is checked once. For example, if two models need the same helper
// repository, the second finds it in `states` and skips the file check.
std::expected<ModelState, ModelError> build_model_state(ModelService& service) {
  settings::ModelSettings current = service.settings().read_model_settings();
  std::map<std::string, RepositoryState> states;
  ModelState state{current.model_root, current.default_asr_model_id, false, {}};
  for (const AsrModelDescriptor* model : listed_models()) {
    bool ready = true;
    bool check_failed = false;
    for (const auto& name : required_repositories(*model)) {
      auto known = states.find(name);
      if (known == states.end()) {
        auto valid = service.manager().validate_repository(current.model_root, name);
        RepositoryState checked = RepositoryState::NotReady;
        if (valid) {
          checked = *valid ? RepositoryState::Ready : RepositoryState::NotReady;
        } else if (valid.error().kind() == ModelError::Kind::DirectoryAccessDenied ||
                   valid.error().kind() == ModelError::Kind::OperationFailed) {
          checked = RepositoryState::CheckFailed;
        } else {
          return std::unexpected(valid.error());
        }
        known = states.emplace(name, checked).first;
      }
      // One NotReady repository gives ready=false and check_failed=false; one CheckFailed
      // repository gives ready=false and check_failed=true.
      ready = ready && known->second == RepositoryState::Ready;
      check_failed = check_failed || known->second == RepositoryState::CheckFailed;
    }
    // files_ready looks at the model's own repository, ready at all it requires: with its own
    // files complete and a helper missing, files_ready is true and ready is false. The at() call
    // throws unless required_repositories includes the model's own repository.
    state.models.push_back(ModelStatus{model->id, model->name, model->description,
                                       states.at(model->repository) == RepositoryState::Ready, check_failed, true,
                                       ready, model->id == current.default_asr_model_id});
  }
  bool found = false;
  for (const auto& model : state.models) {
    if (model.is_default) {
      state.default_model_ready = model.ready;
      found = true;
      break;
    }
  }
  // The search covers listed models only, so a configured default that is unknown, or is the
  // contextual model, ends in this error.
  if (!found) return std::unexpected(ModelError::unknown_model(current.default_asr_model_id));
  return state;
}

std::expected<ModelState, ModelError> get_model_state(ModelService& service) {
  log::info(logs::kCommands, "[model][command] get_model_state");
  return build_model_state(service);
}

// Checks only the repositories of the default model. Missing files are a successful answer with
// ready=false, while a failed check is returned as an error and not turned into a flag as in
// build_model_state.
std::expected<DefaultModelCheck, ModelError> check_default_model(ModelService& service) {
  log::info(logs::kCommands, "[model][command] check_default_model");
  settings::ModelSettings current = service.settings().read_model_settings();
  auto model = find_asr_model(current.default_asr_model_id);
  if (!model) return std::unexpected(model.error());
  auto ready = service.model_files_ready(current.model_root, **model);
  if (!ready) return std::unexpected(ready.error());
  return DefaultModelCheck{*ready, true, current.model_root, current.default_asr_model_id};
}

std::expected<std::vector<std::string_view>, ModelError> get_default_model_languages(ModelService& service) {
  settings::ModelSettings current = service.settings().read_model_settings();
  auto model = find_asr_model(current.default_asr_model_id);
  if (!model) return std::unexpected(model.error());
  return model_languages((*model)->engine_type);
}

std::expected<ModelState, ModelError> select_default_model(ModelService& service, AppHandle& app,
                                                           const std::string& model_id) {
  log::info(logs::kCommands, "[model][command] select_default_model id={}", model_id);
  // The lambda bounds the lock's scope: the lock is released before the event below is emitted,
  // and an early return skips the event.
  auto state = [&]() -> std::expected<ModelState, ModelError> {
    std::lock_guard operation(service.operation_lock());
    // Refused before the lookup, in line with listed_models, which leaves this model out.
    if (model_id == kContextualModelId) return std::unexpected(ModelError(ModelError::Kind::ModelUnavailable));
    auto model = find_asr_model(model_id);
    if (!model) return std::unexpected(model.error());
    settings::ModelSettings current = service.settings().read_model_settings();
    auto ready = service.model_files_ready(current.model_root, **model);
    if (!ready) return std::unexpected(ready.error());
    // The files are verified before the setting is written, so a refused choice leaves the old
    // default in place.
    if (!*ready) return std::unexpected(ModelError(ModelError::Kind::MustDownloadBeforeDefault));
    auto saved = service.settings().update_settings(
        [&](settings::AppSettings& settings) { settings.model.default_asr_model_id = model_id; });
    if (!saved) return std::unexpected(ModelError(saved.error()));
    return build_model_state(service);
  }();
  if (state) emit_model_state_changed(app);
  return state;
}

std::expected<ModelState, ModelError> delete_model(ModelService& service, AppHandle& app, const std::string& model_id) {
  log::info(logs::kCommands, "[model][command] delete_model id={}", model_id);
  auto state = [&]() -> std::expected<ModelState, ModelError> {
    std::lock_guard operation(service.operation_lock());
    auto model = find_asr_model(model_id);
    if (!model) return std::unexpected(model.error());
    settings::ModelSettings current = service.settings().read_model_settings();
    // Tested under the same lock that select_default_model takes, so a selection cannot make this
    // model the default between the test and the removal.
    if (current.default_asr_model_id == model_id) {
      return std::unexpected(ModelError(ModelError::Kind::DeleteCurrentDefaultForbidden));
    }
    // Removes the model's own repository only; the other repositories it requires stay, since
    // other models may need them.
    if (auto removed = service.manager().remove_repository(current.model_root, (*model)->repository); !removed) {
      return std::unexpected(removed.error());
    }
    return build_model_state(service);
  }();
  if (state) emit_model_state_changed(app);
  return state;
}

}  // namespace brevo::model
