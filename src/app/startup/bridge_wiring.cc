#include "app/startup/bridge_wiring.h"

namespace brevo {

std::expected<std::unique_ptr<RunningBridge>, std::string> start_bridge(const std::shared_ptr<AppInstance>&,
                                                                         std::shared_ptr<const Dispatcher>) {
  return std::unexpected(std::string("bridge not available"));
}

}  // namespace brevo
