#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/chat_protocol.h"
#include "ai_content/byok/event_stream.h"

namespace brevo::byok {

// Follows one streamed chat completion: bytes of the event stream go in as they arrive, answer
// and reasoning pieces go out to the sink, and the answer so far is kept. Reasoning text reaches
// the sink but never the answer.
// The most answer text one streamed completion may gather: several times the longest answer a
// provider writes (some hundred thousand tokens, a few MiB of text).
inline constexpr std::size_t kMaxStreamedAnswer = 16u << 20;

class ChatStream {
 public:
  ChatStream(StreamSink sink, std::string model_id, std::string provider_id, std::string provider_name)
      : sink_(std::move(sink)),
        model_id_(std::move(model_id)),
        provider_id_(std::move(provider_id)),
        provider_name_(std::move(provider_name)) {}

  enum class Progress { More, Done };

  // Done once "[DONE]" arrived (nothing further is read); an error ends the call.
  std::expected<Progress, ByokError> feed(std::string_view bytes);

  // The outcome when the stream ends here: the answer when a finish reason or "[DONE]" came,
  // else Network (the answer was cut off).
  std::expected<ChatCompletionOutput, ByokError> finish() const;

  bool finished() const { return finished_; }

 private:
  std::expected<Progress, ByokError> take_event(std::string_view data);

  StreamSink sink_;
  std::string model_id_;
  std::string provider_id_;
  std::string provider_name_;
  EventStreamReader reader_;
  std::string content_;
  std::optional<std::string> reported_model_;
  bool finished_ = false;
  bool done_ = false;
};

}  // namespace brevo::byok
