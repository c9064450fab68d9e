#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/provider_bounds.h"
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

// Turns the form into the provider record it describes, without storing anything. An edited
// provider keeps its id, origin and key reference; a new one gets a fresh id. Every refusal is
// InvalidConfig; one beyond a bound (provider_bounds.h) names the field and the bound. A value
// that `existing` already holds beyond a bound (a file from before the bounds, or edited by
// hand) is taken as it is: a save that makes no value worse than the stored one goes through,
// so the user decides what to trim. Unchanged means the same name, base URL, model id, or model
// id with the same name; a model list may stay as long as the stored one.
std::expected<ProviderConfig, ByokError> normalize_provider_input(const SaveByokProviderInput& input,
                                                                  const ProviderConfig* existing);

// The base URL of a form for `stored` (or a new provider when null), normalised: the stored URL
// itself is not held to the length bound.
std::expected<std::string, ByokError> normalize_form_base_url(std::string_view text, const ProviderConfig* stored);

// The first provider with exactly this id.
const ProviderConfig* find_provider(const AiSettings& ai, std::string_view id);

// Clears a default model that names a provider or model no longer present.
void retain_valid_default_model(AiSettings& ai);

// Whether a selection names the official service with one of its models, or a stored
// provider's model (exact comparisons).
bool is_valid_selection(const AiSettings& ai, const ModelSelection& selection);

}  // namespace brevo::byok
