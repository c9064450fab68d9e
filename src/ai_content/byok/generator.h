#pragma once

#include <expected>
#include <string>
#include <vector>

#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/chat_client.h"
#include "ai_content/byok/chat_protocol.h"

namespace brevo::byok {

// How hard one round should reason; a user's provider applies its own configured effort instead.
enum class RoundEffort { High, Low, None };

// What a generation run talks to for one of the user's providers: the provider as stored, the
// chosen model and the key read when the run began. Later changes to the provider do not reach it.
class ByokGenerator {
 public:
  ByokGenerator(ChatTarget target, std::string model_name, ExchangeLimits limits)
      : target_(std::move(target)), model_name_(std::move(model_name)), limits_(std::move(limits)) {}

  // Compact {"config":{...},"url":"..."}: what shapes the replies besides the messages (the
  // model and the key are left out), compared between runs before a kept plan is resumed.
  std::string describe() const;

  // One round with the transcript-editing system prompt; the round's effort is ignored.
  std::expected<ChatCompletionOutput, ByokError> stream(const std::vector<ChatMessage>& messages, RoundEffort effort,
                                                        const StreamSink& sink) const;

  const ChatTarget& target() const { return target_; }
  const std::string& model_name() const { return model_name_; }

 private:
  ChatTarget target_;
  std::string model_name_;
  ExchangeLimits limits_;
};

}  // namespace brevo::byok
