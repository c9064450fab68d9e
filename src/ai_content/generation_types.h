#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai_content/ai_content_error.h"

namespace brevo::ai_content {

enum class ChatRole { User, Assistant };

struct ChatMessage {
  ChatRole role;
  std::string content;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// How hard one round should reason. The plan asks low for whole-text rounds, none for sections.
enum class RoundEffort { High, Low, None };

// One piece of streamed text: reasoning or reply. Never empty.
struct StreamPiece {
  enum class Kind { Thinking, Delta };
  Kind kind;
  std::string text;
};

// Receives the pieces in order on the thread that reads the stream; it cannot stop the stream.
using StreamSink = std::function<void(const StreamPiece&)>;

// One finished round.
struct ChatCompletionOutput {
  std::string content;
  std::string model;
  std::optional<std::string> provider_id;
  std::optional<std::string> provider_name;
  friend bool operator==(const ChatCompletionOutput&, const ChatCompletionOutput&) = default;
};

// One model service as a generation run sees it. `describe` is everything besides the messages
// that shapes the replies; a kept plan resumes only under an equal description.
class ContentGenerator {
 public:
  virtual ~ContentGenerator() = default;
  virtual std::string describe() const = 0;
  virtual std::expected<ChatCompletionOutput, RoundError> stream(const std::vector<ChatMessage>& messages,
                                                                 RoundEffort effort, const StreamSink& sink) = 0;
};

// The round a generation is running.
struct OrganizeProgress {
  enum class Stage { Organizing, Outlining, Section };
  Stage stage = Stage::Organizing;
  std::uint64_t index = 0;  // section only, 1-based
  std::uint64_t total = 0;  // section only
  friend bool operator==(const OrganizeProgress&, const OrganizeProgress&) = default;
};

// Organizing, Outlining or Section { index: 2, total: 5 }.
std::string debug_progress(const OrganizeProgress& progress);

}  // namespace brevo::ai_content
