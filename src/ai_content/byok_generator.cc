/*
 * Lets a user's provider serve as a ContentGenerator for generation rounds. The factory asks the
 * service for a generator for the chosen provider and model and wraps it. In each round the
 * wrapper converts the messages on the way in and the streamed pieces on the way out, and failures
 * of both steps pass through round_error.
 */
#include "ai_content/byok_generator.h"

#include "ai_content/byok/byok_service.h"

namespace brevo::ai_content {

namespace {

// A user's provider as a round sees it; the round's effort is the provider's own to choose.
class ByokContentGenerator final : public ContentGenerator {
 public:
  explicit ByokContentGenerator(byok::ByokGenerator generator) : generator_(std::move(generator)) {}

  std::string describe() const override { return generator_.describe(); }

  std::expected<ChatCompletionOutput, RoundError> stream(const std::vector<ChatMessage>& messages, RoundEffort,
                                                         const StreamSink& sink) override {
    std::vector<byok::ChatMessage> sent;
    sent.reserve(messages.size());
    for (const auto& message : messages) {
      // Only two roles come out: whatever is not User is sent as Assistant.
      sent.push_back(
          {message.role == ChatRole::User ? byok::ChatRole::User : byok::ChatRole::Assistant, message.content});
    }
    // The lambda borrows `sink` by reference, so `forward` may be called only while this stream
    // call is running. Pieces of a kind other than Delta are passed on as Thinking.
    byok::StreamSink forward = [&sink](const byok::StreamDelta& piece) {
      sink({piece.kind == byok::StreamDelta::Kind::Delta ? StreamPiece::Kind::Delta : StreamPiece::Kind::Thinking,
            piece.text});
    };
    auto output = generator_.stream(sent, byok::RoundEffort::None, forward);
    if (!output) return std::unexpected(round_error(output.error()));
    return ChatCompletionOutput{std::move(output->content), std::move(output->model), std::move(output->provider_id),
                                std::move(output->provider_name)};
  }

 private:
  byok::ByokGenerator generator_;
};

}  // namespace

ByokGeneratorFactory byok_generator_factory(std::shared_ptr<byok::ByokService> service) {
  // The closure owns a share of the service, which keeps it alive as long as the factory or a copy
  // of it exists.
  return [service = std::move(service)](
             const ByokModel& model) -> std::expected<std::unique_ptr<ContentGenerator>, RoundError> {
    auto generator = service->create_generator({model.provider_id, model.model_id});
    if (!generator) return std::unexpected(round_error(generator.error()));
    return std::make_unique<ByokContentGenerator>(std::move(*generator));
  };
}

}  // namespace brevo::ai_content
