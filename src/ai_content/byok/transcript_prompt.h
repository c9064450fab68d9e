#pragma once

#include <string_view>

namespace brevo::byok {

// The system prompt of every transcript-editing round sent to a user's provider.
extern const std::string_view kTranscriptEditingSystemPrompt;

}  // namespace brevo::byok
