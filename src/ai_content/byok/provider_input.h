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

// Bounds of what a provider form may hold, in bytes of UTF-8 (after trimming where the text is
// trimmed) or in entries, so that no caller can grow the settings file, or every read and write
// of it, without end; names and model ids hold no control character either. Each lies far beyond
// any real provider:
// - a key: real keys run to a few hundred bytes (signed tokens to about 1,000); most servers
//   refuse a header line over 8 KiB, so a longer key could not be sent anyway;
inline constexpr std::size_t kMaxApiKeyBytes = 8192;
// - a provider's display name: a few words;
inline constexpr std::size_t kMaxProviderNameBytes = 256;
// - a model id: the longest real ones (resource paths and ARNs of deployed models) stay under
//   150 bytes;
inline constexpr std::size_t kMaxModelIdBytes = 512;
// - a model's display name: a few words;
inline constexpr std::size_t kMaxModelNameBytes = 256;
// - models of one provider: the largest public catalogues list a few hundred;
inline constexpr std::size_t kMaxModelsPerProvider = 1000;
// - providers, and models over all providers together (a user keeps a handful of providers).
inline constexpr std::size_t kMaxProviders = 100;
inline constexpr std::size_t kMaxModelsInAll = 5000;

// A typed key may keep spaces at its ends but must hold text and no line break (it becomes a
// header value), and at most kMaxApiKeyBytes.
bool is_acceptable_api_key(std::string_view key);

// Turns the form into the provider record it describes, without storing anything. An edited
// provider keeps its id, origin and key reference; a new one gets a fresh id. Every refusal is
// InvalidConfig, among them a text or a model list beyond the bounds above.
std::expected<ProviderConfig, ByokError> normalize_provider_input(const SaveByokProviderInput& input,
                                                                  const ProviderConfig* existing);

// The first provider with exactly this id.
const ProviderConfig* find_provider(const AiSettings& ai, std::string_view id);

// Whether `providers` with `config` saved in place of `replaced` (one of them, or null for a new
// provider) stays within kMaxProviders and kMaxModelsInAll. A save that does not grow the count
// beyond the bound is always taken, so a file already beyond it can still be trimmed.
bool is_within_provider_bounds(const std::vector<ProviderConfig>& providers, const ProviderConfig* replaced,
                               const ProviderConfig& config);

// Clears a default model that names a provider or model no longer present.
void retain_valid_default_model(AiSettings& ai);

// Whether a selection names the official service with one of its models, or a stored
// provider's model (exact comparisons).
bool is_valid_selection(const AiSettings& ai, const ModelSelection& selection);

}  // namespace brevo::byok
