#include "shell/bridge/bridge_config.h"

#include <algorithm>
#include <cctype>

namespace brevo::shell {

std::expected<void, std::string> BridgeConfig::validate() const {
  bool url_safe = std::ranges::all_of(token, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~';
  });
  if (token.size() < 32 || token.size() > 256 || !url_safe) {
    return std::unexpected(std::string("bridge token must be 32 to 256 URL-safe characters"));
  }
  if (!app) return std::unexpected(std::string("bridge needs the application handle"));
  if (!invoke) return std::unexpected(std::string("bridge needs the command dispatcher"));
  if (!plugins) return std::unexpected(std::string("bridge needs the plug-in router"));
  if (!events) return std::unexpected(std::string("bridge needs the event hub"));
  if (!assets) return std::unexpected(std::string("bridge needs the asset scope"));
  if (io_threads == 0) return std::unexpected(std::string("bridge needs at least one I/O thread"));
  if (max_body_bytes == 0) return std::unexpected(std::string("bridge body limit must be positive"));
  return {};
}

}  // namespace brevo::shell
