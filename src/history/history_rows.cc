/*
 * Adds the history commands to the command table, each as a name, a run mode and a lambda that
 * turns call arguments into an answer. A lambda first reads its named arguments and the shared
 * HistoryModuleState, then passes the repository to the function that does the work, and lastly
 * shapes the result through reply and one of the two converters below. The lambdas capture
 * nothing, so all they work on arrives through CommandArgs. Four of the rows are marked
 * Effect::ReadsOnly.
 */
#include "history/history_rows.h"

#include "base/core/command_rows.h"
#include "history/history_commands.h"
#include "history/history_json.h"
#include "history/history_state.h"

namespace brevo::history {

namespace {

// A generic lambda because to_json is an overload set, which cannot be passed as an argument by
// its bare name. It takes its value by const reference, so it picks the copying overload for a
// record.
constexpr auto kAsJson = [](const auto& value) { return to_json(value); };
// Wraps a plain string as a JSON string; history_json.h declares no to_json for a single
// std::string.
constexpr auto kAsText = [](const std::string& value) { return nlohmann::ordered_json(value); };

}  // namespace

void register_history_commands(CommandTable& table) {
  using enum RunMode;

  table.add(
      "list_history", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<HistoryModuleState>("state"));
        return reply(list_history(*state->repository), kAsJson);
      },
      Effect::ReadsOnly);

  table.add(
      "search_history", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(query, args.arg<std::string>("query"));
        BREVO_READ(state, args.state<HistoryModuleState>("state"));
        return reply(search_history(*state->repository, query), kAsJson);
      },
      Effect::ReadsOnly);

  table.add(
      "get_usage_stats", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<HistoryModuleState>("state"));
        return reply(get_usage_stats(*state->repository), kAsJson);
      },
      Effect::ReadsOnly);

  // A whole transcript's answer can run to tens of MB and takes a while to make: it is made on
  // the blocking pool, any number at once, so a crowd of such reads (a peer pipelining them and
  // reading slowly) never holds the command threads the page's quick commands run on.
  table.add(
      "get_transcription_result", Blocking,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(task_id, args.arg<std::string>("taskId"));
        BREVO_READ(state, args.state<HistoryModuleState>("state"));
        auto record = get_transcription_result(*state->repository, task_id);
        if (!record) return app_failure(AppError(record.error()));
        // Converted here rather than through kAsJson: the move selects the HistoryRecord&&
        // overload, which takes the texts over, so a long transcript is not held twice. The record
        // must not be used after this.
        return CommandOutcome(to_json(std::move(*record)));
      },
      Effect::ReadsOnly);

  table.add("rename_history_record", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(file_name, args.arg<std::string>("fileName"));
    BREVO_READ(state, args.state<HistoryModuleState>("state"));
    // Success carries no value, so reply gets no converter.
    return reply(rename_history_record(*state->repository, task_id, std::move(file_name)));
  });

  table.add("rename_transcription_speaker", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(segment_ids, args.arg<std::vector<std::string>>("segmentIds"));
    BREVO_READ(name, args.arg<std::string>("name"));
    BREVO_READ(apply_to_all, args.arg<bool>("applyToAll"));
    BREVO_READ(state, args.state<HistoryModuleState>("state"));
    return reply(rename_transcription_speaker(*state->repository, task_id, segment_ids, std::move(name), apply_to_all),
                 kAsJson);
  });

  table.add("update_transcription_segment_texts", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    // Parsed by the ArgReader specialisation declared in history_json.h, so that header has to
    // stay included here.
    BREVO_READ(edits, args.arg<std::vector<SegmentTextEdit>>("edits"));
    BREVO_READ(state, args.state<HistoryModuleState>("state"));
    return reply(update_transcription_segment_texts(*state->repository, task_id, edits));
  });

  table.add("delete_history_record", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(state, args.state<HistoryModuleState>("state"));
    return reply(delete_history_record(args.app(), *state->repository, task_id));
  });

  table.add("allow_source_playback", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(state, args.state<HistoryModuleState>("state"));
    return reply(allow_source_playback(args.app(), *state->repository, task_id), kAsText);
  });
}

}  // namespace brevo::history
