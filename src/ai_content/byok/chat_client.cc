#include "ai_content/byok/chat_client.h"

#include <optional>

#include "ai_content/byok/base_url.h"
#include "ai_content/byok/chat_stream.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;

}  // namespace

ExchangeLimits default_stream_limits() {
  ExchangeLimits limits;
  limits.idle = kStreamIdleLimit;
  return limits;
}

bool is_event_stream_content_type(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value.starts_with("text/event-stream");
}

std::expected<ChatCompletionOutput, ByokError> stream_chat_completion(std::string_view system_prompt,
                                                                      const std::vector<ChatMessage>& messages,
                                                                      const ChatTarget& target, const StreamSink& sink,
                                                                      const ExchangeLimits& limits) {
  // The target's address is a stored one or came through its form's checks, bound included.
  auto base_url = normalize_api_base_url(target.provider.api_base_url, kStoredUrlBytes);
  if (!base_url) return std::unexpected(base_url.error());
  auto body = build_chat_completion_body(system_prompt, messages, target.model_id, target.provider.config);
  if (!body) return std::unexpected(body.error());

  ChatStream stream(sink, target.model_id, target.provider.id, target.provider.name);
  std::optional<ByokError> failure;
  bool as_stream = false;
  std::string whole_body;

  ExchangeHandler handler;
  handler.on_status = [&](long status, std::optional<std::string> content_type) {
    if (auto error = error_for_status(status)) {
      failure = *error;
      return false;
    }
    as_stream = content_type && is_event_stream_content_type(*content_type);
    return true;
  };
  handler.on_body = [&](std::string_view bytes) {
    if (!as_stream) {
      if (bytes.size() > limits.max_body - whole_body.size()) {
        failure = Network;
        return false;
      }
      whole_body.append(bytes);
      return true;
    }
    auto progress = stream.feed(bytes);
    if (!progress) {
      failure = progress.error();
      return false;
    }
    return *progress == ChatStream::Progress::More;
  };

  ExchangeRequest request{*base_url + "/chat/completions", target.api_key, std::move(*body)};
  // A stream may run long; what it keeps is bounded by the event reader's line and event caps
  // and the answer cap. Only a plain answer, held whole, is held to `max_body` (above).
  ExchangeLimits exchange_limits = limits;
  exchange_limits.max_body = UINT64_MAX;
  auto ended = run_exchange(request, exchange_limits, handler);
  if (failure) return std::unexpected(*failure);
  if (!ended) {
    // A broken connection after the answer was complete is just its end.
    if (as_stream && stream.finished()) return stream.finish();
    return std::unexpected(ended.error());
  }
  if (as_stream) return stream.finish();
  return parse_chat_completion_response(whole_body, target.model_id, target.provider.id, target.provider.name);
}

}  // namespace brevo::byok
