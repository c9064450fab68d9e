#pragma once

#include <string_view>
#include <vector>

#include "settings/ai/ai_settings.h"

namespace brevo::settings {

// The provider presets document that ships inside the program.
std::string_view provider_presets_document();

// The presets, parsed afresh on every call. The document always parses; if it did not, the
// build is broken and the program stops with "bundled BYOK presets must be valid".
std::vector<ProviderPreset> load_builtin_presets();

// One built-in provider per preset, in preset order, each with a new version-7 UUID.
std::vector<ProviderConfig> builtin_provider_configs();

// No default model and the built-in providers (new ids on every call).
AiSettings default_ai_settings();

}  // namespace brevo::settings
