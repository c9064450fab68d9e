/*
 * Registers the history commands as pending rows, which check their reads and then answer
 * module_not_built without touching any record. HistoryModuleState is read last in every row, so a
 * bad argument is reported before an absent state.
 */
#include "app/commands/pending.h"

namespace brevo {

void register_history_commands(CommandTable& table) {
  using enum RunMode;
  add_pending(table, "list_history", Task, {pending_state("state", "HistoryModuleState")});
  add_pending(table, "search_history", Task, {pending_string("query"), pending_state("state", "HistoryModuleState")});
  add_pending(table, "get_usage_stats", Task, {pending_state("state", "HistoryModuleState")});
  add_pending(table, "get_transcription_result", Task, {pending_string("taskId"), pending_state("state", "HistoryModuleState")});
  add_pending(table, "rename_history_record", Task, {pending_string("taskId"), pending_string("fileName"), pending_state("state", "HistoryModuleState")});
  // The order of the list decides which error is returned: if segmentIds and name are both
  // malformed, only the segmentIds error reaches the caller.
  add_pending(table, "rename_transcription_speaker", Task, {pending_string("taskId"), pending_strings("segmentIds"), pending_string("name"), pending_bool("applyToAll"), pending_state("state", "HistoryModuleState")});
  add_pending(table, "update_transcription_segment_texts", Task, {pending_string("taskId"), pending_any("edits"), pending_state("state", "HistoryModuleState")});
  add_pending(table, "delete_history_record", Task, {pending_string("taskId"), pending_app("app"), pending_state("state", "HistoryModuleState")});
  add_pending(table, "allow_source_playback", Task, {pending_string("taskId"), pending_app("app"), pending_state("state", "HistoryModuleState")});
}

}  // namespace brevo
