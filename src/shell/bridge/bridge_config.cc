/*
 * Checks a bridge configuration before anything is opened: BridgeServer::start calls validate
 * first and gives up on its error. The checks run in a fixed order and the first failure is the
 * one reported, so a configuration with several mistakes reveals them one at a time.
 */
#include "shell/bridge/bridge_config.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address.hpp>

namespace brevo::shell {

std::expected<void, std::string> BridgeConfig::validate() const {
  // These characters need no escaping in a URL, and start_url puts the token into the query as it
  // is. The cast matters because isalnum is undefined for negative char values.
  bool url_safe = std::ranges::all_of(token, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~';
  });
  if (token.size() < 32 || token.size() > 256 || !url_safe) {
    return std::unexpected(std::string("bridge token must be 32 to 256 URL-safe characters"));
  }
  // Only the members a running bridge cannot do without are required; an unset reads_only, an
  // empty frontend and port 0 all pass.
  if (!app) return std::unexpected(std::string("bridge needs the application handle"));
  if (!invoke) return std::unexpected(std::string("bridge needs the command dispatcher"));
  if (!plugins) return std::unexpected(std::string("bridge needs the plug-in router"));
  if (!events) return std::unexpected(std::string("bridge needs the event hub"));
  if (!assets) return std::unexpected(std::string("bridge needs the asset scope"));
  if (io_threads == 0) return std::unexpected(std::string("bridge needs at least one I/O thread"));
  if (max_body_bytes == 0) return std::unexpected(std::string("bridge body limit must be positive"));
  if (max_connections == 0) return std::unexpected(std::string("bridge needs room for a connection"));
  // Durations are signed, so negative values are refused along with zero.
  if (request_timeout.count() <= 0) return std::unexpected(std::string("bridge request time-out must be positive"));
  if (event_backlog_bytes == 0 || event_backlog_frames == 0) {
    return std::unexpected(std::string("bridge event backlog must be positive"));
  }
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(bind_address, ec);
  if (ec || !address.is_loopback()) {
    return std::unexpected("bridge must listen on a loopback address, not " + bind_address);
  }
  return {};
}

}  // namespace brevo::shell
