#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/json_cursor.h"
#include "settings/ai/ai_settings.h"

namespace brevo::settings {

// Strict readers of the "ai" section's records at the cursor (see JsonCursor for failures).
AiSettings read_ai_settings_value(JsonCursor& cursor);
ProviderRequestConfig read_provider_request_config(JsonCursor& cursor);
ModelSelection read_model_selection(JsonCursor& cursor);
ProviderPreset read_provider_preset(JsonCursor& cursor);
std::vector<ProviderPreset> read_provider_preset_list(JsonCursor& cursor);

// The whole preset document; the message on failure.
std::expected<std::vector<ProviderPreset>, std::string> parse_provider_presets(std::string_view text);

// JSON values in the key order of the file. The file writer lays them out with indentation,
// commands answer them compact.
nlohmann::ordered_json provider_request_config_to_json(const ProviderRequestConfig& config);
nlohmann::ordered_json model_config_to_json(const byok::ModelConfig& model);
nlohmann::ordered_json model_selection_to_json(const ModelSelection& selection);
nlohmann::ordered_json provider_config_to_json(const ProviderConfig& provider);
nlohmann::ordered_json ai_settings_to_json(const AiSettings& ai);
nlohmann::ordered_json provider_preset_to_json(const ProviderPreset& preset);
nlohmann::ordered_json reasoning_effort_to_json(ReasoningEffort effort);

// The provider as the front end sees it: no credential_ref, has_api_key last.
nlohmann::ordered_json provider_view_to_json(const ProviderConfig& provider, bool has_api_key);
// The AI settings view: has_api_key is whether credential_ref is set (the store is not asked).
nlohmann::ordered_json ai_settings_view_to_json(const AiSettings& ai);

}  // namespace brevo::settings
