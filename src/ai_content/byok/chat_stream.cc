/*
 * Assembles one streamed completion: feed passes raw bytes to the event reader and hands each
 * completed event to take_event, which gathers the answer, calls the sink and notes a proper end;
 * finish turns that state into the result. A finish reason sets only finished_, so reading goes
 * on, while "[DONE]" also sets done_ and stops it. Pieces reach the sink at once, so a later error
 * does not take them back.
 */
#include "ai_content/byok/chat_stream.h"

#include <nlohmann/json.hpp>

#include "ai_content/byok/chat_protocol.h"
#include "base/text/utf8.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;
using nlohmann::json;

// The member's text when it is a non-empty string.
const std::string* non_empty_text(const json& object, std::string_view key) {
  // The result points into the object, so it is valid only while that event lives. Empty text
  // counts as absent, which lets callers try the next member.
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  const auto& text = found->get_ref<const std::string&>();
  return text.empty() ? nullptr : &text;
}

}  // namespace

std::expected<ChatStream::Progress, ByokError> ChatStream::feed(std::string_view bytes) {
  if (done_) return Progress::Done;
  auto events = reader_.feed(bytes);
  // A size cap ends the call as a network failure; a stream that is not text is broken.
  if (!events) return std::unexpected(events.error() == EventStreamFault::TooLarge ? Network : Protocol);
  for (const std::string& data : *events) {
    auto progress = take_event(data);
    if (!progress) return std::unexpected(progress.error());
    if (*progress == Progress::Done) {
      done_ = true;
      return Progress::Done;
    }
  }
  return Progress::More;
}

std::expected<ChatStream::Progress, ByokError> ChatStream::take_event(std::string_view data) {
  if (data == "[DONE]") {
    finished_ = true;
    return Progress::Done;
  }
  auto read = read_provider_json(data);
  if (!read) return std::unexpected(Protocol);
  json event = std::move(*read);
  // JSON that is not an object is passed over, whereas text that is not JSON ends the call.
  if (!event.is_object()) return Progress::More;
  if (event.contains("error")) return std::unexpected(Network);
  if (auto model = event.find("model"); model != event.end() && model->is_string() &&
                                        !text::trim_white_space(model->get_ref<const std::string&>()).empty()) {
    reported_model_ = model->get<std::string>();
  }
  auto choices = event.find("choices");
  if (choices == event.end() || !choices->is_array() || choices->empty()) return Progress::More;
  const json& choice = choices->front();
  // Stands in for a missing delta, so the lookups below find nothing while the finish reason is
  // still read.
  const json empty = json::object();
  const json& delta = choice.is_object() && choice.contains("delta") ? choice.at("delta") : empty;

  const std::string* answer = non_empty_text(delta, "content");
  if (!answer) answer = non_empty_text(delta, "refusal");
  if (answer) {
    // Each append passes this check, so content_ never exceeds the cap and the subtraction cannot
    // wrap. With 10 bytes left, a piece of 10 fits and one of 11 ends the call.
    if (answer->size() > kMaxStreamedAnswer - content_.size()) return std::unexpected(Network);
    content_ += *answer;
    if (sink_) sink_(StreamDelta{StreamDelta::Kind::Delta, *answer});
  } else {
    const std::string* thinking = non_empty_text(delta, "reasoning_content");
    if (!thinking) thinking = non_empty_text(delta, "reasoning");
    if (thinking && sink_) sink_(StreamDelta{StreamDelta::Kind::Thinking, *thinking});
  }
  // Judged after the text, so a last event carrying both a piece and its finish reason keeps the
  // piece.
  auto reason = classify_finish_reason(choice);
  if (!reason) return std::unexpected(reason.error());
  if (*reason) finished_ = true;
  return Progress::More;
}

std::expected<ChatCompletionOutput, ByokError> ChatStream::finish() const {
  if (!finished_) return std::unexpected(Network);
  return ChatCompletionOutput{content_, reported_model_.value_or(model_id_), provider_id_, provider_name_};
}

}  // namespace brevo::byok
