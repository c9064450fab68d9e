/*
 * Passes the page's exit and restart requests to the application, then answers success.
 */
#include <climits>

#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

void register_process_facility(PluginRegistry& registry) {
  registry.add("process", "exit", [](const CommandCall& call) {
    BREVO_PLUGIN_READ(code, optional_arg<std::int64_t>(call, "code"));
    std::int64_t value = code.value_or(0);
    // Must precede the narrowing cast: 2147483648 is refused here instead of turning into another
    // number. A missing code has already become 0.
    if (value < INT_MIN || value > INT_MAX) return plugin_failure(invalid_arg(call, "code", "out of range for i32"));
    call.app->request_exit(static_cast<int>(value));
    return plugin_ok();
  });
  registry.add("process", "restart", [](const CommandCall& call) {
    call.app->request_restart();
    return plugin_ok();
  });
}

}  // namespace brevo::shell
