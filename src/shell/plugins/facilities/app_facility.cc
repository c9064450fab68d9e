/*
 * Registers the app commands that answer fixed values: each handler holds a JSON value chosen at
 * registration and returns it whatever arguments the call carries.
 */
#include "base/core/app_paths.h"
#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

void register_app_facility(PluginRegistry& registry) {
  // The handler captures its own copy, since the parameter is gone once `constant` returns.
  auto constant = [](nlohmann::ordered_json value) { return [value](const CommandCall&) { return plugin_ok(value); }; };
  registry.add("app", "version", constant(std::string(kAppVersion)));
  registry.add("app", "name", constant(std::string(kProductName)));
  registry.add("app", "identifier", constant(std::string(kAppIdentifier)));
  // The shell is part of the program, so its version is the program's.
  registry.add("app", "shell_version", constant(std::string(kAppVersion)));
  registry.add("app", "bundle_type", constant(nullptr));
  registry.add("app", "supports_multiple_windows", constant(false));
  // Both listener commands succeed with null and record nothing.
  registry.add("app", "register_listener", constant(nullptr));
  registry.add("app", "remove_listener", constant(nullptr));
}

}  // namespace brevo::shell
