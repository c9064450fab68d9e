/*
 * Turns a JSON text compiled into the program into the providers of a fresh settings value.
 * default_ai_settings asks builtin_provider_configs, which asks load_builtin_presets, which parses
 * the text again on each call, so no parsed state is shared. Two results therefore have different
 * provider ids, and preset_id is what ties a provider back to its entry in the document.
 */
#include "settings/ai/provider_presets.h"

#include <exception>

#include "base/id/uuid.h"
#include "base/log/log.h"
#include "settings/ai/ai_settings_codec.h"
#include "settings/log_channels.h"

namespace brevo::settings {

std::string_view provider_presets_document() {
  return R"json([
  {
    "id": "deepseek",
    "name": "DeepSeek",
    "api_base_url": "https://api.deepseek.com",
    "protocol": "openai_chat_completions",
    "models": [{"id": "deepseek-flash", "name": "DeepSeek Flash"}],
    "config": {"max_output_tokens": null, "output_token_parameter": "max_tokens", "reasoning_effort": "default"}
  },
  {
    "id": "openai",
    "name": "OpenAI",
    "api_base_url": "https://api.openai.com/v1",
    "protocol": "openai_chat_completions",
    "models": [{"id": "gpt-6.1-sol", "name": "GPT-6.1 Sol"}],
    "config": {"max_output_tokens": null, "output_token_parameter": "max_completion_tokens", "reasoning_effort": "default"}
  }
])json";
}

std::vector<ProviderPreset> load_builtin_presets() {
  auto presets = parse_provider_presets(provider_presets_document());
  if (!presets) {
    // The return type has no room for an error. The flush comes first because std::terminate does
    // not run static destructors.
    log::error(logs::kByokPresets, "bundled BYOK presets must be valid: {}", presets.error());
    log::flush();
    std::terminate();
  }
  return std::move(*presets);
}

std::vector<ProviderConfig> builtin_provider_configs() {
  std::vector<ProviderConfig> providers;
  // The list is a temporary that lives until the loop ends, so strings can be moved out of its
  // elements.
  for (auto& preset : load_builtin_presets()) {
    ProviderConfig provider;
    provider.id = id::uuid_v7();
    provider.preset_id = preset.id;
    provider.is_builtin = true;
    provider.name = std::move(preset.name);
    // Set without consulting the document's "protocol" key, which names openai_chat_completions in
    // both entries.
    provider.protocol = ProviderProtocol::OpenaiChatCompletions;
    provider.api_base_url = std::move(preset.api_base_url);
    provider.models = std::move(preset.models);
    provider.config = preset.config;
    provider.credential_ref = std::nullopt;
    providers.push_back(std::move(provider));
  }
  return providers;
}

AiSettings default_ai_settings() {
  AiSettings ai;
  ai.default_model = std::nullopt;
  ai.byok.providers = builtin_provider_configs();
  return ai;
}

std::vector<ProviderConfig> clone_provider_configs(const std::vector<ProviderConfig>& providers) { return providers; }

}  // namespace brevo::settings
