/*
 * Registers the recording commands. Most are pending rows that check their reads and answer
 * module_not_built; open_permission_settings has its own handler, which reads a Permission through
 * the ArgReader specialization below and then answers Unsupported.
 */
#include "app/commands/pending.h"
#include "base/json/json_messages.h"
#include "recording/recording_error.h"

namespace brevo {

namespace {

// The two permission panes a page may ask for; there is no such pane on this platform.
enum class Permission { Microphone, SystemAudio };

}  // namespace

// Lets args.arg<Permission> turn a JSON string into the enum. The specialization has to stand
// before the handler that uses it, and a new enumerator needs a branch here as well as a place in
// the error text.
template <>
struct ArgReader<Permission> {
  static std::expected<Permission, std::string> read(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type_text(value.type_name(), "a string"));
    auto text = value.get<std::string>();
    // The match is exact and case-sensitive: `Microphone` falls through to the unknown variant
    // error, which quotes it back.
    if (text == "microphone") return Permission::Microphone;
    if (text == "systemAudio") return Permission::SystemAudio;
    return std::unexpected("unknown variant `" + text + "`, expected `microphone` or `systemAudio`");
  }
};

void register_recording_commands(CommandTable& table) {
  using enum RunMode;
  // With an empty read list there is nothing to fail, so this row always answers module_not_built.
  add_pending(table, "list_recording_sources", Task, {});
  add_pending(table, "start_live_recording", Task, {pending_state("state", "LiveRecordingModuleState")});
  add_pending(table, "pause_live_recording", Task, {pending_state("state", "LiveRecordingModuleState")});
  add_pending(table, "resume_live_recording", Task, {pending_state("state", "LiveRecordingModuleState")});
  add_pending(table, "stop_live_recording", Task, {pending_state("state", "LiveRecordingModuleState")});
  add_pending(table, "get_live_recording", Inline, {pending_state("state", "LiveRecordingModuleState")});
  add_pending(table, "edit_live_recording_segment", Inline,
              {pending_u64("startMs"), pending_string("text"), pending_state("state", "LiveRecordingModuleState")});
  add_pending(table, "open_recording_dir", Task,
              {pending_app("app"), pending_state("settings", "SettingsModuleState")});
  table.add("open_permission_settings", Inline, [](const CommandArgs& args) -> CommandOutcome {
    // The argument is read although both permissions get the same answer.
    BREVO_READ(permission, args.arg<Permission>("permission"));
    (void)permission;
    return app_failure(AppError(recording::RecordingError(recording::RecordingError::Kind::Unsupported)));
  });
}

}  // namespace brevo
