#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/chat_client.h"
#include "ai_content/byok/credential_store.h"
#include "ai_content/byok/generator.h"
#include "ai_content/byok/provider_input.h"
#include "settings/settings_manager.h"

namespace brevo::byok {

// Time bounds of the provider calls the commands make. The defaults are the product's; tests
// shorten them.
struct ByokTimings {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds connection_test{30'000};
  std::chrono::milliseconds model_listing{30'000};
  std::chrono::milliseconds stream_idle = kStreamIdleLimit;
};

struct ConnectionTestResult {
  std::optional<std::string> provider_id;
  std::string model_id;
  std::uint64_t elapsed_ms = 0;
};

// The user's providers and their keys. One operation lock serialises every read-change-write of
// the "ai" section and every key change, so a key and the provider that names it never disagree
// half-way through; network exchanges run outside it.
class ByokService {
 public:
  static constexpr std::string_view kStateName = "ByokModuleState";

  ByokService(std::shared_ptr<settings::SettingsManager> settings, std::shared_ptr<CredentialStore> keys,
              ByokTimings timings = {})
      : settings_(std::move(settings)), keys_(std::move(keys)), timings_(timings) {}

  AiSettings get_ai_settings() const;
  std::expected<AiSettings, ByokError> set_default_ai_model(const ModelSelection& selection);
  // The saved record and whether it now has a key.
  std::expected<ProviderConfig, ByokError> save_provider(const SaveByokProviderInput& input);
  std::expected<void, ByokError> delete_provider(const std::string& provider_id);
  std::expected<std::string, ByokError> reveal_api_key(const std::string& provider_id);
  std::expected<ProviderConfig, ByokError> delete_api_key(const std::string& provider_id);
  std::expected<ConnectionTestResult, ByokError> test_connection(const TestByokConnectionInput& input);
  std::expected<std::vector<settings::byok::ModelConfig>, ByokError> list_models(const ListByokModelsInput& input);

  // A generator for one of the user's providers, with its key read now.
  std::expected<ByokGenerator, ByokError> create_generator(const ModelSelection& selection);

  ExchangeLimits stream_limits() const;

 private:
  std::expected<std::optional<std::string>, ByokError> load_api_key(const std::optional<std::string>& account);
  std::expected<void, ByokError> remove_api_key(const std::optional<std::string>& account);
  std::expected<void, ByokError> delete_provider_or_key(const AiSettings& next,
                                                        const std::optional<std::string>& account);
  std::expected<ProviderConfig, ByokError> save_locked(const SaveByokProviderInput& input);

  std::shared_ptr<settings::SettingsManager> settings_;
  std::shared_ptr<CredentialStore> keys_;
  ByokTimings timings_;
  mutable std::mutex operation_lock_;
};

}  // namespace brevo::byok
