#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ai_content/official_client.h"

namespace brevo::auth {
struct AuthModuleState;
}

namespace brevo::ai_content {

// The product's limit on a silent official stream: a model may think a while before its
// first byte, but a stream that sends nothing for this long has stalled.
inline constexpr std::chrono::milliseconds kOfficialStreamIdleLimit{120'000};

struct OfficialStreamLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{230'000};
  std::chrono::milliseconds idle = kOfficialStreamIdleLimit;
  std::size_t response_limit = 65'536;  // bodies read whole
  std::size_t reply_limit = 2'097'152;  // the streamed reply
};

// The official organize stream over the account service, with the user's access token.
std::shared_ptr<OfficialClient> build_official_client(std::string_view base_url,
                                                      std::shared_ptr<auth::AuthModuleState> auth,
                                                      OfficialStreamLimits limits = {});

// Whether a Content-Type announces an event stream (exact lower case, parameters allowed).
bool is_event_stream(std::string_view content_type);

// The compact request body, members in ascending order.
std::string official_request_body(std::string_view record_id, OfficialModel model, RoundEffort effort,
                                  const std::vector<ChatMessage>& messages);

}  // namespace brevo::ai_content
