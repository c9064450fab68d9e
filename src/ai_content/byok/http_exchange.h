#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai_content/byok/byok_error.h"

namespace brevo::byok {

// The most bytes of a provider's reply that is read whole into memory (a model list, a chat
// answer that does not stream). The longest real model lists (hundreds of models, each with a
// description and prices) are 1 to 2 MiB; a whole chat answer is at most some hundred thousand
// tokens of JSON-escaped text, a few MiB.
inline constexpr std::uint64_t kWholeBodyCap = 16u << 20;

// Bounds of one exchange with a provider. Connecting is always bounded; a stalled exchange (no
// byte for `idle`) ends as a time-out instead of waiting forever; a body longer than `max_body`
// ends as Network before the crossing piece reaches the handler.
struct ExchangeLimits {
  std::chrono::milliseconds connect{10'000};
  std::optional<std::chrono::milliseconds> total;
  std::optional<std::chrono::milliseconds> idle;
  std::stop_token stop;  // a stop request ends the exchange as Network
  std::uint64_t max_body = kWholeBodyCap;
};

// The product's idle limit for chat completions: generous, as a reasoning model may think for
// minutes before its first byte, yet finite.
inline constexpr std::chrono::milliseconds kStreamIdleLimit{300'000};

struct ExchangeRequest {
  std::string url;
  std::string api_key;                   // sent as "Authorization: Bearer <key>", never logged
  std::optional<std::string> json_body;  // POST with this body; GET without
};

// What the caller does with a response: `on_status` sees the final status and Content-Type
// before any body byte and returns false to leave the body unread; `on_body` gets the body in
// the pieces the network delivers and returns false to stop reading.
struct ExchangeHandler {
  std::function<bool(long status, std::optional<std::string> content_type)> on_status;
  std::function<bool(std::string_view bytes)> on_body;
};

enum class ExchangeEnd { Complete, StoppedByHandler };

// One HTTP exchange over libcurl: no redirects followed, no retries, http and https only, no
// diagnostics output. Failures before or while reading map to Timeout (a time-out of any kind,
// the idle limit included) or Network (a body over its cap included).
std::expected<ExchangeEnd, ByokError> run_exchange(const ExchangeRequest& request, const ExchangeLimits& limits,
                                                   const ExchangeHandler& handler);

// The status families of a provider's reply: nothing for 2xx, else the error it stands for.
std::optional<ByokError> error_for_status(long status);

}  // namespace brevo::byok
