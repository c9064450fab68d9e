/*
 * Holds single texts and whole provider lists to fixed bounds, without storing or changing
 * anything. Two checks look at one value each, while the totals check compares the counts before
 * and after a save. A refusal beyond a bound carries the field, the rule and the bound, so the
 * caller can point at the offending entry.
 */
#include "ai_content/byok/provider_bounds.h"

#include "base/text/utf8.h"

namespace brevo::byok {

namespace {

std::size_t model_count(const std::vector<settings::ProviderConfig>& providers) {
  std::size_t count = 0;
  for (const settings::ProviderConfig& provider : providers) count += provider.models.size();
  return count;
}

}  // namespace

std::expected<void, ByokError> check_bounded_text(std::string_view text, std::size_t limit, std::string_view field,
                                                  std::optional<std::size_t> index) {
  // Length comes first, so a text that is both too long and holds a control character is refused
  // as kMaxBytes. Bytes are counted, not characters: a limit of 256 takes 128 two-byte letters.
  if (text.size() > limit) return std::unexpected(ByokError::beyond({field, limit_rule::kMaxBytes, limit, index}));
  if (text::has_control_character(text)) {
    return std::unexpected(ByokError::beyond({field, limit_rule::kNoControlCharacters, 0, index}));
  }
  return {};
}

std::expected<void, ByokError> check_api_key(std::string_view key) {
  if (key.size() > kMaxApiKeyBytes) {
    return std::unexpected(ByokError::beyond({limit_field::kApiKey, limit_rule::kMaxBytes, kMaxApiKeyBytes}));
  }
  // Unlike the length refusal above, this one names no field. The key is trimmed only to test for
  // emptiness; the bound counts its outer spaces too.
  if (text::trim_white_space(key).empty() || key.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(ByokError::Kind::InvalidConfig);
  }
  return {};
}

std::expected<void, ByokError> check_provider_totals(const std::vector<settings::ProviderConfig>& providers,
                                                     const settings::ProviderConfig* replaced,
                                                     const settings::ProviderConfig& config) {
  const std::size_t providers_before = providers.size();
  const std::size_t providers_after = providers_before + (replaced ? 0 : 1);
  // With 100 providers stored, a new one makes 101 and is refused; with 120 stored, replacing one
  // leaves 120 and passes.
  if (providers_after > kMaxProviders && providers_after > providers_before) {
    return std::unexpected(ByokError::beyond({limit_field::kProviders, limit_rule::kMaxCount, kMaxProviders}));
  }
  const std::size_t models_before = model_count(providers);
  // `replaced` must be an element of `providers`: its models are then part of `models_before`, and
  // the unsigned subtraction cannot wrap. Swapping 300 models for 250 in a list of 5,200 gives
  // 5,150, which passes although it is over 5,000.
  const std::size_t models_after = models_before - (replaced ? replaced->models.size() : 0) + config.models.size();
  if (models_after > kMaxModelsInAll && models_after > models_before) {
    return std::unexpected(ByokError::beyond({limit_field::kModels, limit_rule::kMaxCountInAll, kMaxModelsInAll}));
  }
  return {};
}

}  // namespace brevo::byok
