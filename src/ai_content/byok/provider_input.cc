/*
 * Turns a submitted provider form into a record ready to be saved, and answers questions about the
 * stored providers and the default model. Normalising works through the name, model count, key,
 * URL, preset and models in turn, stops at the first refusal and builds the record only once all
 * have passed. Values are compared with the existing provider along the way, because unchanged
 * ones are let off the size bounds. Nothing is written here except the default model, which is
 * reset in the settings object passed in.
 */
#include "ai_content/byok/provider_input.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ai_content/byok/base_url.h"
#include "base/id/uuid.h"
#include "base/text/utf8.h"
#include "settings/ai/provider_presets.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;

constexpr std::string_view kOfficialProviderId = "velmorante";

bool is_official_model(std::string_view model_id) { return model_id == "deepseek-flash" || model_id == "deepseek-pro"; }

bool is_preset_id(std::string_view id) {
  auto presets = settings::load_builtin_presets();
  return std::ranges::any_of(presets, [&](const settings::ProviderPreset& preset) { return preset.id == id; });
}

// The stored models by id, to tell an unchanged model from a new or changed one.
std::unordered_map<std::string_view, std::string_view> stored_models(const ProviderConfig* existing) {
  // Keys and names are views into `existing`, so the map must not outlive it or a change to its
  // models. Should an id occur twice, emplace keeps the first name.
  std::unordered_map<std::string_view, std::string_view> names;
  if (!existing) return names;
  names.reserve(existing->models.size());
  for (const auto& model : existing->models) names.emplace(model.id, model.name);
  return names;
}

}  // namespace

std::expected<std::string, ByokError> normalize_form_base_url(std::string_view text, const ProviderConfig* stored) {
  // The comparison is exact after trimming the input: one changed character brings
  // kMaxApiBaseUrlBytes back. The stored URL still goes through normalize_api_base_url like any
  // other.
  const bool unchanged = stored && text::trim_white_space(text) == stored->api_base_url;
  return normalize_api_base_url(text, unchanged ? kStoredUrlBytes : kMaxApiBaseUrlBytes);
}

std::expected<ProviderConfig, ByokError> normalize_provider_input(const SaveByokProviderInput& input,
                                                                  const ProviderConfig* existing) {
  std::string_view trimmed_name = text::trim_white_space(input.name);
  if (trimmed_name.empty()) return std::unexpected(InvalidConfig);
  if (!existing || trimmed_name != existing->name) {
    if (auto checked = check_bounded_text(trimmed_name, kMaxProviderNameBytes, limit_field::kName); !checked)
      return std::unexpected(checked.error());
  }
  std::string name(trimmed_name);
  if (input.models.empty()) return std::unexpected(InvalidConfig);
  // A provider stored with 1,200 models may be saved with 1,200 or fewer, but not with 1,201; a
  // new one stops at 1,000.
  if (input.models.size() > kMaxModelsPerProvider && (!existing || input.models.size() > existing->models.size())) {
    return std::unexpected(ByokError::beyond({limit_field::kModels, limit_rule::kMaxCount, kMaxModelsPerProvider}));
  }
  if (input.api_key) {
    if (auto checked = check_api_key(*input.api_key); !checked) return std::unexpected(checked.error());
  }
  auto base_url = normalize_form_base_url(input.api_base_url, existing);
  if (!base_url) return std::unexpected(base_url.error());

  std::optional<std::string> preset_id;
  if (existing) {
    // The preset is fixed once the provider exists. A form that leaves it out keeps the stored
    // one; a form that names another, or names one where none is stored, is refused.
    if (input.preset_id && existing->preset_id != input.preset_id) return std::unexpected(InvalidConfig);
    preset_id = existing->preset_id;
  } else {
    preset_id = input.preset_id;
  }
  // This covers the preset taken over from `existing` as well as one just submitted.
  if (preset_id && !is_preset_id(*preset_id)) return std::unexpected(InvalidConfig);

  const auto stored = stored_models(existing);
  // Holds views into `input.models`, which stays untouched while the loop runs.
  std::unordered_set<std::string_view> seen;
  seen.reserve(input.models.size());
  std::vector<settings::byok::ModelConfig> models;
  models.reserve(input.models.size());
  for (std::size_t index = 0; index < input.models.size(); ++index) {
    const ModelInput& model = input.models[index];
    std::string_view trimmed = text::trim_white_space(model.id);
    // Names are trimmed, but an id with outer white space is refused: ids are compared exactly
    // later on, so a silent change could make a selection miss its model.
    if (trimmed.empty() || trimmed != model.id) return std::unexpected(InvalidConfig);
    auto kept = stored.find(model.id);
    if (kept == stored.end()) {
      if (auto checked = check_bounded_text(model.id, kMaxModelIdBytes, limit_field::kModelId, index); !checked)
        return std::unexpected(checked.error());
    }
    // insert reports false for an id already seen, so two rows with the same id refuse the whole
    // form.
    if (!seen.insert(model.id).second) return std::unexpected(InvalidConfig);
    std::string_view model_name = text::trim_white_space(model.name);
    // Sending " Fast " for a model stored as "Fast" counts as unchanged, since the trimmed text is
    // compared. A known id with a new name is checked for the name alone. `index` is the
    // zero-based row reported with a refusal.
    if (kept == stored.end() || model_name != kept->second) {
      if (auto checked = check_bounded_text(model_name, kMaxModelNameBytes, limit_field::kModelName, index); !checked)
        return std::unexpected(checked.error());
    }
    models.push_back({model.id, model_name.empty() ? model.id : std::string(model_name)});
  }
  if (input.config.max_output_tokens == 0u) return std::unexpected(InvalidConfig);

  ProviderConfig config;
  // `input.id` is not read: the caller decides which provider is edited by what it passes as
  // `existing`, and null always yields a new id.
  config.id = existing ? existing->id : id::uuid_v7();
  config.preset_id = std::move(preset_id);
  config.is_builtin = existing ? existing->is_builtin : false;
  config.name = std::move(name);
  config.api_base_url = std::move(*base_url);
  config.models = std::move(models);
  config.config = input.config;
  // The typed key was only checked above and does not enter the record. A new provider therefore
  // leaves here without a key reference.
  config.credential_ref = existing ? existing->credential_ref : std::nullopt;
  return config;
}

// Null when no provider matches. The pointer leads into `ai.byok.providers`, so adding or removing
// providers can leave it dangling.
const ProviderConfig* find_provider(const AiSettings& ai, std::string_view id) {
  auto found = std::ranges::find_if(ai.byok.providers, [&](const ProviderConfig& p) { return p.id == id; });
  return found == ai.byok.providers.end() ? nullptr : &*found;
}

bool is_valid_selection(const AiSettings& ai, const ModelSelection& selection) {
  // The official id is settled first, so a stored provider with that same id would not be
  // consulted.
  if (selection.provider_id == kOfficialProviderId) return is_official_model(selection.model_id);
  const ProviderConfig* provider = find_provider(ai, selection.provider_id);
  return provider && std::ranges::any_of(provider->models, [&](const auto& m) { return m.id == selection.model_id; });
}

void retain_valid_default_model(AiSettings& ai) {
  // If the default is model "b" of a provider whose list now holds only "a", it is reset; an unset
  // default stays unset.
  if (ai.default_model && !is_valid_selection(ai, *ai.default_model)) ai.default_model.reset();
}

}  // namespace brevo::byok
