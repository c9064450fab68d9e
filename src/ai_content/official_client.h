#pragma once

#include <expected>
#include <string>
#include <vector>

#include "ai_content/ai_content_error.h"
#include "ai_content/generation_target.h"
#include "ai_content/generation_types.h"

namespace brevo::ai_content {

// One streamed round of the official service for a record (the transcript's task id).
class OfficialClient {
 public:
  virtual ~OfficialClient() = default;
  virtual std::expected<ChatCompletionOutput, RoundError> stream(const std::string& record_id, OfficialModel model,
                                                                 RoundEffort effort,
                                                                 const std::vector<ChatMessage>& messages,
                                                                 const StreamSink& sink) = 0;
};

}  // namespace brevo::ai_content
