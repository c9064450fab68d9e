#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/chat_protocol.h"
#include "ai_content/byok/http_exchange.h"
#include "settings/ai/ai_settings.h"

namespace brevo::byok {

// Everything one request needs: the provider's stored record, the model id and the key.
struct ChatTarget {
  settings::ProviderConfig provider;
  std::string model_id;
  std::string api_key;
};

// The default bounds of a chat completion: the 10 s connect limit and the product's idle limit.
ExchangeLimits default_stream_limits();

// Posts one chat completion to the provider's "/chat/completions" and follows the reply: an event
// stream is read piece by piece (answer and reasoning go to the sink as they arrive), any other
// 2xx reply is read whole as one JSON answer (the sink is then never called).
std::expected<ChatCompletionOutput, ByokError> stream_chat_completion(std::string_view system_prompt,
                                                                      const std::vector<ChatMessage>& messages,
                                                                      const ChatTarget& target, const StreamSink& sink,
                                                                      const ExchangeLimits& limits);

// Whether a Content-Type header announces an event stream (case-sensitive media type).
bool is_event_stream_content_type(std::string_view value);

}  // namespace brevo::byok
