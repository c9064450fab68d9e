#include "shell/plugins/facilities/facilities.h"
#include "updater/updater_rows.h"

namespace brevo::shell {

void register_updater_facility(PluginRegistry& registry) {
  registry.add_async("updater", "check", updater::run_check);
  registry.add_async("updater", "download_and_install", updater::run_download_and_install);
  // The page releases the handle of a dropped update as a shell resource.
  registry.add_async("resources", "close", updater::run_close);
}

}  // namespace brevo::shell
