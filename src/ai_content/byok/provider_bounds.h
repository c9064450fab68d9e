#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "ai_content/byok/byok_error.h"
#include "settings/ai/ai_settings.h"

namespace brevo::byok {

// Bounds of what a provider form may hold, in bytes of UTF-8 (after trimming where the text is
// trimmed) or in entries, so that no caller can grow the settings file, or every read and write
// of it, without end; names and model ids hold no control character either. Each lies far beyond
// any real provider:
// - a key: real keys run to a few hundred bytes (signed tokens to about 1,000); most servers
//   refuse a header line over 8 KiB, so a longer key could not be sent anyway;
inline constexpr std::size_t kMaxApiKeyBytes = 8192;
// - a base URL: real ones are under 200 bytes (a gateway's with account and gateway ids among the
//   longest); 2,048 is the length beyond which browsers and many servers stop taking URLs at all;
inline constexpr std::size_t kMaxApiBaseUrlBytes = 2048;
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

// What a refusal beyond a bound names, as the page reads it: the form's field (the model fields
// with the model's row) and the rule with its bound (no control character: bound 0).
namespace limit_field {
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kApiBaseUrl = "api_base_url";
inline constexpr std::string_view kApiKey = "api_key";
inline constexpr std::string_view kModels = "models";
inline constexpr std::string_view kModelId = "model_id";
inline constexpr std::string_view kModelName = "model_name";
inline constexpr std::string_view kProviders = "providers";
}  // namespace limit_field
namespace limit_rule {
inline constexpr std::string_view kMaxBytes = "max_bytes";
inline constexpr std::string_view kMaxCount = "max_count";
inline constexpr std::string_view kMaxCountInAll = "max_count_in_all";
inline constexpr std::string_view kNoControlCharacters = "no_control_characters";
}  // namespace limit_rule

// A text to be stored: at most `limit` bytes and no control character (none belongs in a name or
// a model id, and each would take six bytes escaped in the settings file). Refused naming `field`.
std::expected<void, ByokError> check_bounded_text(std::string_view text, std::size_t limit, std::string_view field,
                                                  std::optional<std::size_t> index = std::nullopt);

// A typed key may keep spaces at its ends but must hold text and no line break (it becomes a
// header value), and at most kMaxApiKeyBytes.
std::expected<void, ByokError> check_api_key(std::string_view key);

// Whether `providers` with `config` saved in place of `replaced` (one of them, or null for a new
// provider) stays within kMaxProviders and kMaxModelsInAll. A save that does not grow a count is
// always taken, so a file already beyond a bound can still be edited and trimmed.
std::expected<void, ByokError> check_provider_totals(const std::vector<settings::ProviderConfig>& providers,
                                                     const settings::ProviderConfig* replaced,
                                                     const settings::ProviderConfig& config);

}  // namespace brevo::byok
