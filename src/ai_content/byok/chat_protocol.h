#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_content/byok/byok_error.h"
#include "base/json/bounded_json.h"
#include "settings/ai/ai_settings.h"

namespace brevo::byok {

// The shape a provider's answer (a whole reply, a model list, one streamed event) may have: a
// chat reply nests a few levels and a model list of a large catalogue holds some tens of
// thousands of items; past these the answer is refused before any of it is built.
inline constexpr JsonBounds kProviderAnswerBounds{.max_depth = 64, .max_items = 200'000};

// A provider's answer read within kProviderAnswerBounds; nullopt when it is not JSON or too large.
std::optional<nlohmann::json> read_provider_json(std::string_view text);

enum class ChatRole { User, Assistant };

struct ChatMessage {
  ChatRole role;
  std::string content;
};

// One piece of streamed text: the model's reasoning or its answer. Never empty.
struct StreamDelta {
  enum class Kind { Thinking, Delta };
  Kind kind;
  std::string text;
  friend bool operator==(const StreamDelta&, const StreamDelta&) = default;
};

// Receives the pieces in order on the thread that reads the stream; it cannot stop the stream.
using StreamSink = std::function<void(const StreamDelta&)>;

// One finished chat completion.
struct ChatCompletionOutput {
  std::string content;
  std::string model;  // as the service reports it, else the requested model id
  std::optional<std::string> provider_id;
  std::optional<std::string> provider_name;
  friend bool operator==(const ChatCompletionOutput&, const ChatCompletionOutput&) = default;
};

// {"content","role"} objects in list order (the keys sorted, as every object built here).
nlohmann::json chat_messages_to_json(const std::vector<ChatMessage>& messages);

// The compact request body: the system message first, then the caller's; the output limit under
// the configured field name only when a limit is set; the reasoning effort unless "default".
// Members come out in ascending byte order.
std::expected<std::string, ByokError> build_chat_completion_body(std::string_view system_prompt,
                                                                 const std::vector<ChatMessage>& messages,
                                                                 std::string_view model_id,
                                                                 const settings::ProviderRequestConfig& config);

// A choice's finish reason: nothing when absent or empty, an error for the reasons that mean the
// answer is unusable ("length", "content_filter", "aborted", "insufficient_system_resource").
std::expected<std::optional<std::string>, ByokError> classify_finish_reason(const nlohmann::json& choice);

// A complete, non-streamed reply.
std::expected<ChatCompletionOutput, ByokError> parse_chat_completion_response(std::string_view body,
                                                                              std::string_view model_id,
                                                                              std::string_view provider_id,
                                                                              std::string_view provider_name);

// The "/models" reply: ids trimmed, blanks and repeats dropped, sorted by byte order, each
// model named by its id.
std::expected<std::vector<settings::byok::ModelConfig>, ByokError> parse_models_response(std::string_view body);

}  // namespace brevo::byok
