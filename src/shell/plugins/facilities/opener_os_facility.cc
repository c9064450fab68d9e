/*
 * Registers commands that hand a URL or a path to the shared opener, and one that reports the
 * locale. Handlers capture copies of the services they use, so they do not depend on the
 * registration's arguments afterwards.
 */
#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

void register_opener_facility(PluginRegistry& registry, const PluginServices& services) {
  auto opener = services.opener;
  auto scope = services.url_scope;
  registry.add("opener", "open_url", [opener, scope](const CommandCall& call) {
    BREVO_PLUGIN_READ(url, CommandArgs(call).arg<std::string>("url"));
    // Checked before the opener is reached, so a refused URL launches nothing.
    if (auto allowed = scope.check(url); !allowed) return plugin_failure(allowed.error());
    auto opened = opener->open_url(url);
    if (!opened) return plugin_failure(opened.error());
    return plugin_ok();
  });
  registry.add("opener", "reveal_item_in_dir", [opener](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).path("path"));
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined also answers "path not found".
    std::error_code ec;
    if (!std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec)) {
      return plugin_failure(fmt::format("path not found: {}", path));
    }
    auto opened = opener->reveal(path);
    if (!opened) return plugin_failure(opened.error());
    return plugin_ok();
  });
}

void register_os_facility(PluginRegistry& registry, const PluginServices& services) {
  auto locale = services.locale;
  registry.add("os", "locale", [locale](const CommandCall&) {
    auto tag = locale();
    // No locale is a success with null, not a failure.
    return plugin_ok(tag ? nlohmann::ordered_json(*tag) : nlohmann::ordered_json(nullptr));
  });
}

}  // namespace brevo::shell
