#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/core/app_handle.h"
#include "model/model_service.h"

// What the model screens read and change: which listed models are on disk and usable, which
// one is the default, its languages, and the choice or deletion of a model.
namespace brevo::model {

struct ModelStatus {
  std::string id;
  std::string name;
  std::string description;
  bool files_ready = false;
  bool check_failed = false;
  bool download_available = true;
  bool ready = false;
  bool is_default = false;
};

struct ModelState {
  std::filesystem::path model_root;
  std::string default_asr_model_id;
  bool default_model_ready = false;
  std::vector<ModelStatus> models;
};

struct DefaultModelCheck {
  bool ready = false;
  bool download_available = true;
  std::filesystem::path model_root;
  std::string default_asr_model_id;
};

nlohmann::ordered_json to_json(const ModelState& state);
nlohmann::ordered_json to_json(const DefaultModelCheck& check);

// Every catalogue model but the contextual one, in catalogue order.
std::vector<const AsrModelDescriptor*> listed_models();
// The language codes of a recogniser kind.
std::vector<std::string_view> model_languages(transcribe::AsrEngineKind kind);

std::expected<ModelState, ModelError> build_model_state(ModelService& service);

std::expected<ModelState, ModelError> get_model_state(ModelService& service);
std::expected<DefaultModelCheck, ModelError> check_default_model(ModelService& service);
std::expected<std::vector<std::string_view>, ModelError> get_default_model_languages(ModelService& service);
std::expected<ModelState, ModelError> select_default_model(ModelService& service, AppHandle& app,
                                                           const std::string& model_id);
std::expected<ModelState, ModelError> delete_model(ModelService& service, AppHandle& app, const std::string& model_id);

}  // namespace brevo::model
