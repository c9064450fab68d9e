#pragma once

#include <future>
#include <memory>
#include <optional>

#include "app/dispatch/dispatcher.h"
#include "settings/general/general_settings_rows.h"
#include "settings/settings_module.h"
#include "settings/settings_rows.h"
#include "settings/software_update/software_update_rows.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/module_table.h"
#include "tray/tray_rows.h"

namespace brevo::settings::testing {

// The rows of the settings module and its sections, and the tray's (which reads its labels from
// the same managed state).
inline std::shared_ptr<const CommandTable> settings_command_table() {
  return testing_support::table_of(register_settings_commands, general::register_general_settings_commands,
                                   software_update::register_software_update_commands, tray::register_tray_commands);
}

// An application with the settings module managed, called through the real dispatcher.
struct SettingsApp {
  TempDir temp;
  std::filesystem::path data_dir = temp.path() / "data";
  brevo::testing_support::FakeApp app{app_paths()};
  std::shared_ptr<SettingsModuleState> state;
  Dispatcher dispatcher{settings_command_table()};

  SettingsApp() {
    auto opened = init_settings_module(data_dir, false, fixed_defaults());
    if (opened) {
      state = *opened;
      app->states().manage(state);
    }
  }

  AppPaths app_paths() const {
    AppPaths paths;
    paths.data_dir = data_dir;
    paths.config_home = temp.path() / "config";
    paths.documents_dir = "/home/u/Documents";
    return paths;
  }

  std::filesystem::path settings_file() const { return data_dir / "settings.json"; }
  std::filesystem::path autostart_entry() const {
    return temp.path() / "config" / "autostart" / "com.brevoscribe.desktop";
  }

  CommandOutcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    bool taken = dispatcher.invoke(CommandCall{
        name, std::move(args), app, CommandReply([promise](const CommandOutcome& o) { promise->set_value(o); })});
    if (!taken) return CommandOutcome(std::unexpect, nlohmann::ordered_json("<not taken>"));
    return future.get();
  }

  // The answer as compact JSON text, or "ERR " and the failure value.
  std::string text(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto outcome = call(name, std::move(args));
    return outcome ? outcome->dump() : "ERR " + outcome.error().dump();
  }
};

}  // namespace brevo::settings::testing
