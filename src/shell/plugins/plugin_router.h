#pragma once

#include <memory>
#include <string_view>

#include "base/core/command.h"
#include "shell/plugins/plugin_registry.h"
#include "shell/plugins/plugin_services.h"

namespace brevo::shell {

// Runs the shell's facility commands ("plugin:<facility>|<command>"); the argument shapes are
// listed at the top of plugin_router.cc. The capability check happens before (the bridge).
class PluginRouter {
 public:
  explicit PluginRouter(PluginServices services);

  // Takes the call when the command is implemented and answers it from the runtime's pool;
  // false leaves it unanswered (the bridge answers "Command {name} not found").
  bool route(CommandCall call) const;

  const PluginServices& services() const { return services_; }

 private:
  PluginServices services_;
  PluginRegistry registry_;
};

}  // namespace brevo::shell
