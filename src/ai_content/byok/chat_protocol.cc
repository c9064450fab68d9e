/*
 * Builds the JSON body of a chat request and turns provider replies into results, keeping no state
 * between calls. Each reply goes through read_provider_json first, so its size bounds apply before
 * a field is looked at. Members are then checked for presence and type before they are read, so a
 * reply of the wrong shape ends as Protocol instead of a json exception. classify_finish_reason
 * also serves the streamed path, so both kinds of answer refuse the same reasons.
 */
#include "ai_content/byok/chat_protocol.h"

#include <algorithm>

#include "base/text/utf8.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;
using nlohmann::json;

std::string_view role_text(ChatRole role) { return role == ChatRole::User ? "user" : "assistant"; }

}  // namespace

std::optional<json> read_provider_json(std::string_view text) {
  auto read = read_bounded_json(text, {.bounds = kProviderAnswerBounds});
  if (!read) return std::nullopt;
  return std::move(read->value);
}

nlohmann::json chat_messages_to_json(const std::vector<ChatMessage>& messages) {
  json list = json::array();
  for (const ChatMessage& message : messages) {
    // Each inner pair starts with a string, so the braces build one object per message, not an
    // array of pairs.
    list.push_back({{"role", role_text(message.role)}, {"content", message.content}});
  }
  return list;
}

std::expected<std::string, ByokError> build_chat_completion_body(std::string_view system_prompt,
                                                                 const std::vector<ChatMessage>& messages,
                                                                 std::string_view model_id,
                                                                 const settings::ProviderRequestConfig& config) {
  json list = json::array();
  // The system message is pushed before the loop because the list order is the order the provider
  // receives.
  list.push_back({{"role", "system"}, {"content", system_prompt}});
  for (json& message : chat_messages_to_json(messages)) list.push_back(std::move(message));

  json body = json::object();
  body["model"] = model_id;
  body["stream"] = true;
  body["messages"] = std::move(list);
  if (config.max_output_tokens) {
    // The limit goes out under exactly one name: 4096 with MaxCompletionTokens gives
    // "max_completion_tokens":4096 and no "max_tokens"; any other setting gives "max_tokens".
    const bool completion = config.output_token_parameter == settings::OutputTokenParameter::MaxCompletionTokens;
    body[completion ? "max_completion_tokens" : "max_tokens"] = *config.max_output_tokens;
  }
  if (config.reasoning_effort != settings::ReasoningEffort::Default) {
    body["reasoning_effort"] = settings::to_text(config.reasoning_effort);
  }
  // Assigning text to a json value does not check its encoding; dump() does, so this is where bad
  // text in the prompt, a message or the model id shows up.
  try {
    return body.dump();
  } catch (const json::exception&) {
    // Text that is not UTF-8 cannot be written as JSON.
    return std::unexpected(Protocol);
  }
}

std::expected<std::optional<std::string>, ByokError> classify_finish_reason(const nlohmann::json& choice) {
  // A choice of the wrong shape counts as having no reason; judging the shape is left to the
  // caller.
  if (!choice.is_object()) return std::nullopt;
  auto found = choice.find("finish_reason");
  if (found == choice.end() || !found->is_string()) return std::nullopt;
  const auto& reason = found->get_ref<const std::string&>();
  if (reason.empty()) return std::nullopt;
  if (reason == "length") return std::unexpected(OutputTruncated);
  if (reason == "content_filter") return std::unexpected(InvalidOutput);
  if (reason == "aborted" || reason == "insufficient_system_resource") return std::unexpected(Network);
  // Reasons not listed above, such as "stop", pass through unchanged and count as a normal end.
  return reason;
}

std::expected<ChatCompletionOutput, ByokError> parse_chat_completion_response(std::string_view body,
                                                                              std::string_view model_id,
                                                                              std::string_view provider_id,
                                                                              std::string_view provider_name) {
  auto reply = read_provider_json(body);
  if (!reply || !reply->is_object()) return std::unexpected(Protocol);
  auto choices = reply->find("choices");
  if (choices == reply->end() || !choices->is_array() || choices->empty()) return std::unexpected(Protocol);
  const json& first = choices->front();
  // The reason is judged before the message, so a reply with "length" and no message is
  // OutputTruncated, not Protocol. A missing reason is accepted here, whereas a stream needs one
  // or "[DONE]".
  if (auto reason = classify_finish_reason(first); !reason) return std::unexpected(reason.error());
  if (!first.is_object()) return std::unexpected(Protocol);
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::unexpected(Protocol);

  ChatCompletionOutput output;
  // An empty string is still an answer here. The refusal is used only when "content" is absent or
  // not a string, for example null.
  if (auto content = message->find("content"); content != message->end() && content->is_string()) {
    output.content = content->get<std::string>();
  } else if (auto refusal = message->find("refusal"); refusal != message->end() && refusal->is_string()) {
    output.content = refusal->get<std::string>();
  } else {
    return std::unexpected(Protocol);
  }
  auto model = reply->find("model");
  // Trimming only decides whether the name is blank; a reported name is kept with its spaces.
  const bool reported = model != reply->end() && model->is_string() &&
                        !text::trim_white_space(model->get_ref<const std::string&>()).empty();
  output.model = reported ? model->get<std::string>() : std::string(model_id);
  output.provider_id = std::string(provider_id);
  output.provider_name = std::string(provider_name);
  return output;
}

std::expected<std::vector<settings::byok::ModelConfig>, ByokError> parse_models_response(std::string_view body) {
  auto reply = read_provider_json(body);
  if (!reply || !reply->is_object()) return std::unexpected(Protocol);
  auto data = reply->find("data");
  if (data == reply->end() || !data->is_array()) return std::unexpected(Protocol);
  std::vector<settings::byok::ModelConfig> models;
  for (const json& entry : *data) {
    if (!entry.is_object()) return std::unexpected(Protocol);
    auto id = entry.find("id");
    // One entry without a string id fails the whole list, while a blank id is merely skipped.
    if (id == entry.end() || !id->is_string()) return std::unexpected(Protocol);
    std::string trimmed(text::trim_white_space(id->get_ref<const std::string&>()));
    if (trimmed.empty()) continue;
    // Compared after trimming, so the ids " b ", "a", "b" and "" end up as "a", "b".
    if (std::ranges::any_of(models, [&](const auto& m) { return m.id == trimmed; })) continue;
    models.push_back({trimmed, trimmed});
  }
  // The ids are unique by now, so the result does not depend on the order the provider sent.
  std::ranges::sort(models, {}, &settings::byok::ModelConfig::id);
  return models;
}

}  // namespace brevo::byok
