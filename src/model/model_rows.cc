/*
 * Registers the model commands in a CommandTable as handlers that read their arguments and module
 * state through BREVO_READ and turn the outcome of a model function into the reply. The four
 * changes go through add_serial on one shared lane, while the queries and the opening of the
 * folder go through add with their own run mode. Because the progress query stays off the lane, it
 * can be asked while a download still occupies it.
 */
#include "model/model_rows.h"

#include "base/core/command_rows.h"
#include "model/model_module.h"
#include "model/model_state.h"
#include "settings/settings_module.h"

namespace brevo::model {

namespace {

// One serialiser serves ModelState, DefaultModelCheck and ModelRootChange: the argument type picks
// the to_json overload, so a new result type needs an overload in its own namespace.
constexpr auto kAsJson = [](const auto& value) { return to_json(value); };
constexpr auto kAsCodes = [](const std::vector<std::string_view>& codes) {
  // Starting from array() makes an empty code list go out as [] and not as null.
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (auto code : codes) json.push_back(code);
  return json;
};

// The changes of the model folder and of the default choice (downloads, deletion, selection,
// relocation) queue one after the other on the blocking pool: a download that takes an hour
// holds one blocking thread, and the calls queued behind it hold none.
constexpr std::string_view kModelLane = "model";

}  // namespace

void register_model_commands(CommandTable& table) {
  using enum RunMode;

  // Reading the state may hash files whose verification is no longer trusted (up to 1.5 GB).
  table.add(
      "get_model_state", Blocking,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<ModelModuleState>("state"));
        return reply(get_model_state(*state->service), kAsJson);
      },
      Effect::ReadsOnly);

  table.add("check_default_model", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<ModelModuleState>("state"));
    return reply(check_default_model(*state->service), kAsJson);
  });

  // Needs only the settings and the catalogue entry of the default model; unlike the two commands
  // above it verifies no files.
  table.add(
      "get_default_model_languages", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<ModelModuleState>("state"));
        return reply(get_default_model_languages(*state->service), kAsCodes);
      },
      Effect::ReadsOnly);

  table.add_serial("download_model", std::string(kModelLane), [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(model_id, args.arg<std::string>("modelId"));
    BREVO_READ(repair, args.arg<bool>("repair"));
    BREVO_READ(state, args.state<ModelModuleState>("state"));
    return reply(download_model(*state->service, args.app(), model_id, repair, state->track));
  });

  table.add_serial("delete_model", std::string(kModelLane), [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(model_id, args.arg<std::string>("modelId"));
    BREVO_READ(state, args.state<ModelModuleState>("state"));
    return reply(delete_model(*state->service, args.app(), model_id), kAsJson);
  });

  table.add_serial("select_default_model", std::string(kModelLane), [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(model_id, args.arg<std::string>("modelId"));
    BREVO_READ(state, args.state<ModelModuleState>("state"));
    return reply(select_default_model(*state->service, args.app(), model_id), kAsJson);
  });

  table.add_serial("change_model_root", std::string(kModelLane), [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(new_root, args.path("newRoot"));
    BREVO_READ(state, args.state<ModelModuleState>("state"));
    return reply(change_model_root(*state->service, args.app(), new_root), kAsJson);
  });

  table.add("open_model_root", Task, [](const CommandArgs& args) -> CommandOutcome {
    // The folder comes from the settings state, so this command does not depend on
    // ModelModuleState; when that state is present, its opener replaces the desktop one.
    BREVO_READ(settings_state, args.state<settings::SettingsModuleState>("settings"));
    FolderOpener opener = open_folder_with_desktop;
    if (auto model_state = args.app().states().get<ModelModuleState>()) opener = model_state->open_folder;
    return reply(open_model_root(settings_state->manager->read_model_settings().model_root, opener));
  });

  table.add("get_model_download_progress", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<ModelModuleState>("state"));
    auto current = state->service->progress().current();
    // With no report in the store the reply is JSON null, which is a success and not an error.
    return CommandOutcome(current ? to_json(*current) : nlohmann::ordered_json(nullptr));
  });
}

}  // namespace brevo::model
