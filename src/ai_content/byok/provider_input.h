#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ai_content/byok/byok_error.h"
#include "settings/ai/ai_settings.h"

namespace brevo::byok {

using settings::AiSettings;
using settings::ModelSelection;
using settings::ProviderConfig;
using settings::ProviderRequestConfig;

// One model as the settings screen sends it.
struct ModelInput {
  std::string id;
  std::string name;
};

// The provider form of the settings screen; `id` names the provider it edits.
struct SaveByokProviderInput {
  std::optional<std::string> id;
  std::optional<std::string> preset_id;
  std::string name;
  std::string api_base_url;
  std::optional<std::string> api_key;
  std::vector<ModelInput> models;
  ProviderRequestConfig config;
};

// The editor's current values, tested before anything is saved.
struct TestByokConnectionInput {
  std::optional<std::string> provider_id;
  std::string api_base_url;
  std::optional<std::string> api_key;
  ModelInput model;
  ProviderRequestConfig config;
};

struct ListByokModelsInput {
  std::optional<std::string> provider_id;
  std::string api_base_url;
  std::optional<std::string> api_key;
};

// A typed key may keep spaces at its ends but must hold text and no line break (it becomes a
// header value).
bool is_acceptable_api_key(std::string_view key);

// Turns the form into the provider record it describes, without storing anything. An edited
// provider keeps its id, origin and key reference; a new one gets a fresh id. Every refusal is
// InvalidConfig.
std::expected<ProviderConfig, ByokError> normalize_provider_input(const SaveByokProviderInput& input,
                                                                  const ProviderConfig* existing);

// The first provider with exactly this id.
const ProviderConfig* find_provider(const AiSettings& ai, std::string_view id);

// Clears a default model that names a provider or model no longer present.
void retain_valid_default_model(AiSettings& ai);

// Whether a selection names the official service with one of its models, or a stored
// provider's model (exact comparisons).
bool is_valid_selection(const AiSettings& ai, const ModelSelection& selection);

}  // namespace brevo::byok
