/*
 * Registers the general section's commands in a CommandTable, tying each name to a lambda that
 * unpacks the arguments, calls the function of the same name and turns its result into JSON. The
 * lambdas capture nothing: the manager is looked up through SettingsModuleState on each call.
 * Functions that can fail go through reply with a converter for the success value, while plain
 * getters build a CommandOutcome directly.
 */
#include "settings/general/general_settings_rows.h"

#include "base/core/command_rows.h"
#include "settings/general/general_settings_codec.h"
#include "settings/general/general_settings_command.h"
#include "settings/settings_module.h"

namespace brevo::settings::general {

namespace {

// Copies the text into a string the JSON value owns, so the result does not depend on how long the
// viewed text lives.
nlohmann::ordered_json text_json(std::string_view text) { return nlohmann::ordered_json(std::string(text)); }

}  // namespace

// The command names and argument keys such as "uiTheme" are strings the caller must match, so
// renaming one still compiles but breaks callers that use the old name.
void register_general_settings_commands(CommandTable& table) {
  using enum RunMode;
  table.add(
      "get_general_settings", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        // This row needs the application handle as well as the manager, because the stored flag is
        // compared with the system's start-at-login state.
        auto app = args.app_ptr();
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        // The success value uses the settings file's own converter, so a key added there also
        // shows up in this answer.
        return reply(get_general_settings(*app, *state->manager), general_settings_to_json);
      },
      Effect::ReadsOnly);
  table.add(
      "get_ui_theme", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        // get_ui_theme returns a plain value with no error to pass on, so reply is not needed.
        return CommandOutcome(text_json(to_text(get_ui_theme(*state->manager))));
      },
      Effect::ReadsOnly);
  table.add("set_ui_theme", Task, [](const CommandArgs& args) -> CommandOutcome {
    // The argument is read as the enum, so set_ui_theme never handles raw text.
    BREVO_READ(theme, args.arg<UiTheme>("uiTheme"));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    return reply(set_ui_theme(*state->manager, theme), [](UiTheme t) { return text_json(to_text(t)); });
  });
  table.add(
      "get_ui_locale", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        return CommandOutcome(nlohmann::ordered_json(get_ui_locale(*state->manager)));
      },
      Effect::ReadsOnly);
  table.add("set_ui_locale", Task, [](const CommandArgs& args) -> CommandOutcome {
    // The limit is applied at this point because set_ui_locale has no check of its own.
    // "de-DE-u-co-phonebk" takes 18 of the 64 bytes.
    BREVO_READ(locale, args.text("uiLocale", kMaxUiLocaleBytes));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    return reply(set_ui_locale(*state->manager, locale), [](const std::string& t) { return t; });
  });
  table.add(
      "get_transcription_language", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        return CommandOutcome(text_json(to_text(get_transcription_language(*state->manager))));
      },
      Effect::ReadsOnly);
  table.add("set_transcription_language", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(language, args.arg<TranscribeLanguage>("language"));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    // Answers with the saved language in the same text form as the getter, so a caller can treat
    // both alike.
    return reply(set_transcription_language(*state->manager, language),
                 [](TranscribeLanguage l) { return text_json(to_text(l)); });
  });
  table.add(
      "get_recording_source", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        // The same converter serves this getter, the setter's answer and the settings file, so a
        // change to its shape reaches all three.
        return CommandOutcome(recording_source_to_json(get_recording_source(*state->manager)));
      },
      Effect::ReadsOnly);
  table.add("set_recording_source", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(source, args.arg<RecordingSource>("source"));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    return reply(set_recording_source(*state->manager, source), recording_source_to_json);
  });
  table.add(
      "get_speaker_diarization_enabled", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        return CommandOutcome(nlohmann::ordered_json(get_speaker_diarization_enabled(*state->manager)));
      },
      Effect::ReadsOnly);
  table.add("set_speaker_diarization_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(enabled, args.arg<bool>("enabled"));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    // Passes the stored flag on unchanged, so the answer is the saved value and not an echo of the
    // argument.
    return reply(set_speaker_diarization_enabled(*state->manager, enabled), [](bool b) { return b; });
  });
  table.add(
      "get_recording_dir", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<SettingsModuleState>("state"));
        return CommandOutcome(nlohmann::ordered_json(get_recording_dir(*state->manager)));
      },
      Effect::ReadsOnly);
  table.add("set_recording_dir", Task, [](const CommandArgs& args) -> CommandOutcome {
    // Read as a path argument but handed on as text; set_recording_dir does not look at the disk.
    // The reply is the stored path as text.
    BREVO_READ(dir, args.path("dir"));
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    return reply(set_recording_dir(*state->manager, dir), [](const std::string& t) { return t; });
  });
  table.add("set_auto_start_enabled", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(enabled, args.arg<bool>("enabled"));
    auto app = args.app_ptr();
    BREVO_READ(state, args.state<SettingsModuleState>("state"));
    // Answers with the whole section where the other setters return one value. Its
    // auto_start_enabled is what the system reported, which can differ from the argument.
    return reply(set_auto_start_enabled(enabled, *app, *state->manager), general_settings_to_json);
  });
}

}  // namespace brevo::settings::general
