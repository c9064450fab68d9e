#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::settings {

// The wire protocol of a provider; one value only.
enum class ProviderProtocol : std::uint8_t { OpenaiChatCompletions };
inline constexpr std::array<std::string_view, 1> kProviderProtocolTexts = {"openai_chat_completions"};

// The request field that carries the output-token limit.
enum class OutputTokenParameter : std::uint8_t { MaxTokens, MaxCompletionTokens };
inline constexpr std::array<std::string_view, 2> kOutputTokenParameterTexts = {"max_tokens", "max_completion_tokens"};

// The reasoning effort sent with a request; Default sends none.
enum class ReasoningEffort : std::uint8_t { Default, None, Minimal, Low, Medium, High, Xhigh, Max };
inline constexpr std::array<std::string_view, 8> kReasoningEffortTexts = {"default", "none", "minimal", "low",
                                                                          "medium",  "high", "xhigh",   "max"};

std::string_view to_text(ProviderProtocol value);
std::string_view to_text(OutputTokenParameter value);
std::string_view to_text(ReasoningEffort value);

// The request parameters of a provider.
struct ProviderRequestConfig {
  std::optional<std::uint64_t> max_output_tokens;
  OutputTokenParameter output_token_parameter = OutputTokenParameter::MaxCompletionTokens;
  ReasoningEffort reasoning_effort = ReasoningEffort::Default;
  friend bool operator==(const ProviderRequestConfig&, const ProviderRequestConfig&) = default;
};

namespace byok {
// One model of a provider (kept apart from the recognition models' configuration).
struct ModelConfig {
  std::string id;
  std::string name;
  friend bool operator==(const ModelConfig&, const ModelConfig&) = default;
};
}  // namespace byok

// One configured chat-completion provider.
struct ProviderConfig {
  std::string id;
  std::optional<std::string> preset_id;
  bool is_builtin = false;
  std::string name;
  ProviderProtocol protocol = ProviderProtocol::OpenaiChatCompletions;
  std::string api_base_url;
  std::vector<byok::ModelConfig> models;
  ProviderRequestConfig config;
  // Account name of the provider's key in the credential store; none while no key is stored.
  std::optional<std::string> credential_ref;
  friend bool operator==(const ProviderConfig&, const ProviderConfig&) = default;
};

// The AI model chosen for generation; provider "velmorante" is the official service.
struct ModelSelection {
  std::string provider_id;
  std::string model_id;
  friend bool operator==(const ModelSelection&, const ModelSelection&) = default;
};

struct ByokSettings {
  std::vector<ProviderConfig> providers;
  friend bool operator==(const ByokSettings&, const ByokSettings&) = default;
};

// The "ai" section of the settings file.
struct AiSettings {
  std::optional<ModelSelection> default_model;
  ByokSettings byok;
  friend bool operator==(const AiSettings&, const AiSettings&) = default;
};

// One entry of the built-in provider presets.
struct ProviderPreset {
  std::string id;
  std::string name;
  std::string api_base_url;
  ProviderProtocol protocol = ProviderProtocol::OpenaiChatCompletions;
  std::vector<byok::ModelConfig> models;
  ProviderRequestConfig config;
  friend bool operator==(const ProviderPreset&, const ProviderPreset&) = default;
};

// An independent copy of a provider list, same order.
std::vector<ProviderConfig> clone_provider_configs(const std::vector<ProviderConfig>& providers);

}  // namespace brevo::settings
