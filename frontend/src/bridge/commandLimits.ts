// How long the page waits for a command's answer before it counts the command as failed.
//
// Only quick reads and saves of the store and the settings get a limit. The back end answers them
// in milliseconds; the longest a live one can take is a write waiting for the database's lock,
// which the store gives up after 10 s (its busy timeout), plus the work itself, which grows with
// the number of segments a save touches (a replace-all over 3,000 segments is one transaction of
// 3,000 rows). So the limit of a save is a base well above the lock wait, plus an allowance per
// segment that is many times what a row costs; a save that passes it is not slow, it is lost on
// its way or stuck, and the user is told while the text stays a draft.
//
// Every other command has no limit: its length is the work's (an import probing hundreds of
// files, a model download, an AI generation, a recording being finished, the GPU probe, a model's
// verification), the network's, which the back end bounds itself, or the user's (a dialog). Such
// a command shows its own progress, and cutting it would only hide work that is still going on.
// A command not listed here is of that kind.

/** Reads of the store and settings. */
export const READ_LIMIT_MS = 20_000;
/** A save that touches one item; larger ones get SAVE_LIMIT_PER_ITEM_MS more per item. */
export const SAVE_LIMIT_MS = 25_000;
export const SAVE_LIMIT_PER_ITEM_MS = 10;

const READS = new Set([
  "get_transcription_result",
  "list_history",
  "search_history",
  "get_usage_stats",
  "get_ai_content_state",
  "get_general_settings",
  "get_ui_theme",
  "get_ui_locale",
  "get_transcription_language",
  "get_recording_source",
  "get_speaker_diarization_enabled",
  "get_recording_dir",
  "get_software_update_settings",
  "get_mcp_settings",
  "get_mcp_server_info",
  "get_analytics_enabled",
  "get_live_recording",
  "list_active_tasks",
]);

/** Saves, with the argument that holds the items they touch. */
const SAVES = new Map<string, string | null>([
  ["update_transcription_segment_texts", "edits"],
  ["rename_transcription_speaker", "segmentIds"],
  ["rename_history_record", null],
  ["delete_history_record", null],
  ["edit_live_recording_segment", null],
  ["set_ui_theme", null],
  ["set_ui_locale", null],
  ["set_transcription_language", null],
  ["set_recording_source", null],
  ["set_speaker_diarization_enabled", null],
  ["set_recording_dir", null],
  ["set_update_check_on_startup_enabled", null],
  ["set_mcp_enabled", null],
  ["set_analytics_enabled", null],
]);

/** The page's wait for `name` with these arguments, in milliseconds; null: no limit. */
export function command_limit_ms(name: string, args?: Record<string, unknown>): number | null {
  if (READS.has(name)) return READ_LIMIT_MS;
  if (!SAVES.has(name)) return null;
  const itemsKey = SAVES.get(name);
  const items = itemsKey ? args?.[itemsKey] : undefined;
  const count = Array.isArray(items) ? items.length : 1;
  return SAVE_LIMIT_MS + Math.max(0, count - 1) * SAVE_LIMIT_PER_ITEM_MS;
}
