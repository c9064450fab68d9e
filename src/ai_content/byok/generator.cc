/*
 * Ties one provider target and its limits to the transcript-editing prompt, sending each round
 * through stream_chat_completion and rendering the provider's settings as comparable text.
 */
#include "ai_content/byok/generator.h"

#include <nlohmann/json.hpp>

#include "ai_content/byok/transcript_prompt.h"
#include "settings/ai/ai_settings_codec.h"

namespace brevo::byok {

std::string ByokGenerator::describe() const {
  // A sorted object: "config" before "url", the config's members in byte order too.
  nlohmann::json description = nlohmann::json::object();
  description["config"] = nlohmann::json(settings::provider_request_config_to_json(target_.provider.config));
  // The address goes in as stored, not in the normalised form the request uses, so two spellings
  // of one address give different descriptions.
  description["url"] = target_.provider.api_base_url;
  return description.dump();
}

std::expected<ChatCompletionOutput, ByokError> ByokGenerator::stream(const std::vector<ChatMessage>& messages,
                                                                     RoundEffort /*effort*/,
                                                                     const StreamSink& sink) const {
  return stream_chat_completion(kTranscriptEditingSystemPrompt, messages, target_, sink, limits_);
}

}  // namespace brevo::byok
