/*
 * Registers the page's live-recording commands in the command table and turns their results into
 * JSON replies. Each handler reads its arguments and module state, then passes the work to the
 * session functions, which take the locks and emit the events. Starting, pausing, resuming and
 * stopping run in Task mode because they wait on threads; fetching the current recording and
 * editing a line run Inline, as they only touch the board. The permission reader has to be
 * specialised before the first handler asks for that type.
 */
#include "live_recording/live_recording_rows.h"

#include "base/error/system_error.h"
#include "base/io/private_folders.h"
#include "base/json/json_messages.h"
#include "live_recording/session.h"
#include "model/root_relocation.h"
#include "recording/capture.h"
#include "settings/settings_module.h"

namespace brevo {

namespace live_recording {
namespace {

// The two permission panes a page may ask for; there is no such pane on this platform.
enum class Permission { Microphone, SystemAudio };

}  // namespace
}  // namespace live_recording

// Specialised in the outer brevo namespace, where the template lives, which is why live_recording
// is closed and reopened around it. The match is exact and case-sensitive: "systemaudio" gives the
// unknown variant error.
template <>
struct ArgReader<live_recording::Permission> {
  static std::expected<live_recording::Permission, std::string> read(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type_text(value.type_name(), "a string"));
    auto text = value.get<std::string>();
    if (text == "microphone") return live_recording::Permission::Microphone;
    if (text == "systemAudio") return live_recording::Permission::SystemAudio;
    return std::unexpected("unknown variant `" + text + "`, expected `microphone` or `systemAudio`");
  }
};

namespace live_recording {

namespace {

using recording::RecordingError;

// to_json is overloaded, so it cannot be passed to reply by name; the lambda picks the snapshot
// overload.
constexpr auto kSnapshotJson = [](const LiveRecordingSnapshot& snapshot) { return to_json(snapshot); };
constexpr auto kText = [](const std::string& text) { return nlohmann::ordered_json(text); };

// The recording folder, made when missing, then shown in the file manager.
std::expected<void, AppError> open_recording_dir(const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& folder) {
  // An absolute folder replaces data_dir altogether in this join, so "recordings" lands under the
  // data folder while "/srv/rec" is used as it stands.
  const std::filesystem::path where = data_dir / folder;
  if (auto made = io::make_folders(where); !made)
    return std::unexpected(AppError(recording::file_write_failure(made.error().message())));
  if (auto opened = model::open_folder_with_desktop(where); !opened) {
    return std::unexpected(AppError(SystemError::internal(opened.error())));
  }
  return {};
}

}  // namespace

void register_live_recording_commands(CommandTable& table) {
  using enum RunMode;

  table.add(
      "list_recording_sources", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        // Listing devices may block, so it runs on the blocking pool. An exception thrown there
        // surfaces at get() below and becomes an internal error.
        auto listing = args.app().runtime().run_blocking([] { return recording::list_input_devices(); });
        std::vector<std::string> names;
        try {
          names = listing.get();
        } catch (const std::exception& failure) {
          return app_failure(AppError(SystemError::internal(failure.what())));
        }
        nlohmann::ordered_json out;
        out["microphones"] = names;
        // A constant, not the result of a probe; the microphone list may be empty while this stays
        // true.
        out["systemAudio"] = true;
        return CommandOutcome(std::move(out));
      },
      Effect::ReadsOnly);

  table.add("start_live_recording", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<LiveRecordingModuleState>("state"));
    return reply(start_live_recording(args.app(), *state), kSnapshotJson);
  });

  table.add("pause_live_recording", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<LiveRecordingModuleState>("state"));
    return reply(pause_live_recording(args.app(), *state), kSnapshotJson);
  });

  table.add("resume_live_recording", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<LiveRecordingModuleState>("state"));
    return reply(resume_live_recording(args.app(), *state), kSnapshotJson);
  });

  table.add("stop_live_recording", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<LiveRecordingModuleState>("state"));
    return reply(stop_live_recording(args.app(), *state), kText);
  });

  table.add("get_live_recording", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(state, args.state<LiveRecordingModuleState>("state"));
    auto snapshot = get_live_recording(*state);
    // Having no session is a normal answer here and gives null, not an error.
    return CommandOutcome(snapshot ? to_json(*snapshot) : nlohmann::ordered_json(nullptr));
  });

  table.add("edit_live_recording_segment", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(start_ms, args.arg<std::uint64_t>("startMs"));
    BREVO_READ(text, args.arg<std::string>("text"));
    BREVO_READ(state, args.state<LiveRecordingModuleState>("state"));
    return reply(edit_live_recording_segment(*state, start_ms, std::move(text)));
  });

  table.add("open_recording_dir", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(settings_state, args.state<settings::SettingsModuleState>("settings"));
    // Read on each call, so a folder changed in the settings takes effect at the next opening.
    const auto folder = settings_state->manager->read_general_settings().recording_dir;
    return reply(open_recording_dir(args.app().paths().data_dir, folder));
  });

  table.add("open_permission_settings", Inline, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(permission, args.arg<Permission>("permission"));
    (void)permission;
    // Both permissions end in the same Unsupported error; the value read above does not change the
    // answer.
    return app_failure(AppError(RecordingError(RecordingError::Kind::Unsupported)));
  });
}

}  // namespace live_recording
}  // namespace brevo
