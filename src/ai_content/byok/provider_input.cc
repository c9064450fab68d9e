#include "ai_content/byok/provider_input.h"

#include <algorithm>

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

// A stored text: at most `limit` bytes and no control character (none belongs in a name or a
// model id, and each would take six bytes escaped in the settings file).
bool is_bounded_text(std::string_view text, std::size_t limit) {
  return text.size() <= limit && !text::has_control_character(text);
}

std::size_t model_count(const std::vector<ProviderConfig>& providers) {
  std::size_t count = 0;
  for (const ProviderConfig& provider : providers) count += provider.models.size();
  return count;
}

}  // namespace

bool is_acceptable_api_key(std::string_view key) {
  if (key.size() > kMaxApiKeyBytes) return false;
  if (text::trim_white_space(key).empty()) return false;
  return key.find_first_of("\r\n") == std::string_view::npos;
}

std::expected<ProviderConfig, ByokError> normalize_provider_input(const SaveByokProviderInput& input,
                                                                  const ProviderConfig* existing) {
  std::string_view trimmed_name = text::trim_white_space(input.name);
  if (!is_bounded_text(trimmed_name, kMaxProviderNameBytes) || trimmed_name.empty())
    return std::unexpected(InvalidConfig);
  std::string name(trimmed_name);
  if (input.models.empty() || input.models.size() > kMaxModelsPerProvider) return std::unexpected(InvalidConfig);
  if (input.api_key && !is_acceptable_api_key(*input.api_key)) return std::unexpected(InvalidConfig);
  auto base_url = normalize_api_base_url(input.api_base_url);
  if (!base_url) return std::unexpected(base_url.error());

  std::optional<std::string> preset_id;
  if (existing) {
    if (input.preset_id && existing->preset_id != input.preset_id) return std::unexpected(InvalidConfig);
    preset_id = existing->preset_id;
  } else {
    preset_id = input.preset_id;
  }
  if (preset_id && !is_preset_id(*preset_id)) return std::unexpected(InvalidConfig);

  std::vector<settings::byok::ModelConfig> models;
  for (const ModelInput& model : input.models) {
    std::string_view trimmed = text::trim_white_space(model.id);
    if (trimmed.empty() || trimmed != model.id || !is_bounded_text(model.id, kMaxModelIdBytes))
      return std::unexpected(InvalidConfig);
    if (std::ranges::any_of(models, [&](const auto& earlier) { return earlier.id == model.id; })) {
      return std::unexpected(InvalidConfig);
    }
    std::string_view model_name = text::trim_white_space(model.name);
    if (!is_bounded_text(model_name, kMaxModelNameBytes)) return std::unexpected(InvalidConfig);
    models.push_back({model.id, model_name.empty() ? model.id : std::string(model_name)});
  }
  if (input.config.max_output_tokens == 0u) return std::unexpected(InvalidConfig);

  ProviderConfig config;
  config.id = existing ? existing->id : id::uuid_v7();
  config.preset_id = std::move(preset_id);
  config.is_builtin = existing ? existing->is_builtin : false;
  config.name = std::move(name);
  config.api_base_url = std::move(*base_url);
  config.models = std::move(models);
  config.config = input.config;
  config.credential_ref = existing ? existing->credential_ref : std::nullopt;
  return config;
}

bool is_within_provider_bounds(const std::vector<ProviderConfig>& providers, const ProviderConfig* replaced,
                               const ProviderConfig& config) {
  const std::size_t providers_before = providers.size();
  const std::size_t providers_after = providers_before + (replaced ? 0 : 1);
  const std::size_t models_before = model_count(providers);
  const std::size_t models_after = models_before - (replaced ? replaced->models.size() : 0) + config.models.size();
  return (providers_after <= kMaxProviders || providers_after <= providers_before) &&
         (models_after <= kMaxModelsInAll || models_after <= models_before);
}

const ProviderConfig* find_provider(const AiSettings& ai, std::string_view id) {
  auto found = std::ranges::find_if(ai.byok.providers, [&](const ProviderConfig& p) { return p.id == id; });
  return found == ai.byok.providers.end() ? nullptr : &*found;
}

bool is_valid_selection(const AiSettings& ai, const ModelSelection& selection) {
  if (selection.provider_id == kOfficialProviderId) return is_official_model(selection.model_id);
  const ProviderConfig* provider = find_provider(ai, selection.provider_id);
  return provider && std::ranges::any_of(provider->models, [&](const auto& m) { return m.id == selection.model_id; });
}

void retain_valid_default_model(AiSettings& ai) {
  if (ai.default_model && !is_valid_selection(ai, *ai.default_model)) ai.default_model.reset();
}

}  // namespace brevo::byok
