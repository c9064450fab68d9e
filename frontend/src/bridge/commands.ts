// Every command the page can send, with its argument object and its result, in one place. All
// calls go through `call_command`; nothing else in the page names a command by a free string.
//
// `BackendCommands` lists exactly the rows of the back end's command table. A C++ test
// (tests/app/command_map_test.cc) reads this file and compares the names with the table the
// program builds, so keep its shape: the block opens with the line
// `export interface BackendCommands {`, closes with a line holding only `}`, and each command
// is a line that begins with two spaces, then the name, then a colon. Deeper lines are ignored.
//
// Records are written as the back end writes them (snake_case keys); argument names are
// camelCase. A command whose module is not part of the program yet answers `unknown` until
// that module defines its record.
import { invoke_command } from "./invoke";
import type { LiveRecordingSnapshot } from "../features/recording/liveRecordingStore";

type NoArgs = Record<string, never>;

export type UiTheme = "system" | "light" | "dark";

// prettier-ignore
export type TranscribeLanguage =
  | "auto" | "zh" | "en" | "yue" | "ja" | "ko" | "ar" | "de" | "fr" | "es" | "pt" | "id" | "it" | "ru" | "th" | "vi"
  | "tr" | "hi" | "ms" | "nl" | "sv" | "da" | "fi" | "pl" | "cs" | "fil" | "fa" | "el" | "ro" | "hu" | "mk";

/** The microphone carries its device (null: the system default); the other kinds carry none. */
export type RecordingSource =
  { kind: "microphone"; device?: string | null } | { kind: "systemAudio" } | { kind: "microphoneAndSystemAudio" };

export interface GeneralSettings {
  speaker_diarization_enabled: boolean;
  transcription_language: TranscribeLanguage;
  auto_start_enabled: boolean;
  ui_locale: string;
  ui_theme: UiTheme;
  recording_source: RecordingSource;
  recording_dir: string;
}

export interface SoftwareUpdateSettings {
  check_on_startup_enabled: boolean;
}

/** The signed-in account's record as last fetched (camelCase: the account service's own keys). */
export interface CachedUserInfo {
  id: string;
  phone: string | null;
  email: string | null;
  nickname: string | null;
  userType: string | null;
  cachedAt: string;
}

export interface LoginStatus {
  isLoggedIn: true;
  tokenType: string;
  expiresAtEpochSeconds: number;
}

export interface McpSettings {
  enabled: boolean;
}

export interface McpServerInfo {
  running: boolean;
  url: string | null;
}

export type FileKind = "audio" | "video";

export interface HistoryListItem {
  task_id: string;
  file_path: string;
  file_name: string;
  file_kind: FileKind;
  file_size: number | null;
  created_at_ms: number;
  completed_at_ms: number;
  preview: string;
}

export interface TranscriptSegment {
  id: string;
  start_ms: number;
  end_ms: number;
  speaker: number | null;
  speaker_name: string | null;
  text: string;
}

export interface HistoryRecord {
  task_id: string;
  file_path: string;
  file_name: string;
  file_kind: FileKind;
  file_size: number | null;
  segments: TranscriptSegment[];
  created_at_ms: number;
  completed_at_ms: number;
}

export interface UsageStats {
  file_count: number;
  file_duration_ms: number;
  recording_count: number;
  recording_duration_ms: number;
}

export interface SegmentTextEdit {
  id: string;
  text: string;
}

/** The chosen AI model; the provider id of the official service is "velmorante". */
export interface ModelSelection {
  provider_id: string;
  model_id: string;
}

export interface ProviderModel {
  id: string;
  name: string;
}

export interface ProviderPreset {
  id: string;
  name: string;
  api_base_url: string;
  protocol: string;
  models: ProviderModel[];
  config: {
    max_output_tokens: number | null;
    output_token_parameter: "max_tokens" | "max_completion_tokens";
    reasoning_effort: string;
  };
}

export type TaskStatus = "queued" | "processing" | "failed";
export type TaskStage =
  "preparing" | "decoding" | "loading_model" | "detecting_speech" | "diarizing" | "transcribing" | "finalizing";

export interface TaskError {
  code: string;
  message: string;
}

export interface TranscriptionTask {
  id: string;
  file_path: string;
  file_name: string;
  file_kind: FileKind;
  file_size: number | null;
  speaker_diarization_enabled: boolean;
  source: "gui" | "mcp";
  status: TaskStatus;
  progress: number;
  stage: TaskStage | null;
  message: string | null;
  error: TaskError | null;
  created_at_ms: number;
  started_at_ms: number | null;
  failed_at_ms: number | null;
}

export interface DefaultModelCheck {
  ready: boolean;
  download_available: boolean;
  model_root: string;
  default_asr_model_id: string;
}

export type ModelDownloadPhase = "starting" | "downloading" | "verifying" | "completed" | "failed";

export interface ModelDownloadProgress {
  model_id: string;
  phase: ModelDownloadPhase;
  file_path: string | null;
  downloaded_bytes: number;
  total_bytes: number;
  completed_files: number;
  total_files: number;
  progress: number;
}

/** What can be recorded: the microphones by name, and whether the computer's sound can be. */
export interface RecordingSourceList {
  microphones: string[];
  systemAudio: boolean;
}

/** What the shell's updater answers for an offered release. */
export interface UpdaterCheckRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** The rows of the back end's command table (see the header for the shape the C++ test reads). */
export interface BackendCommands {
  export_logs: { args: { path: string }; result: null };

  get_general_settings: { args: NoArgs; result: GeneralSettings };
  get_ui_theme: { args: NoArgs; result: UiTheme };
  set_ui_theme: { args: { uiTheme: UiTheme }; result: UiTheme };
  get_ui_locale: { args: NoArgs; result: string };
  set_ui_locale: { args: { uiLocale: string }; result: string };
  get_transcription_language: { args: NoArgs; result: TranscribeLanguage };
  set_transcription_language: { args: { language: TranscribeLanguage }; result: TranscribeLanguage };
  get_recording_source: { args: NoArgs; result: RecordingSource };
  set_recording_source: { args: { source: RecordingSource }; result: RecordingSource };
  get_speaker_diarization_enabled: { args: NoArgs; result: boolean };
  set_speaker_diarization_enabled: { args: { enabled: boolean }; result: boolean };
  get_recording_dir: { args: NoArgs; result: string };
  set_recording_dir: { args: { dir: string }; result: string };
  set_auto_start_enabled: { args: { enabled: boolean }; result: GeneralSettings };
  get_software_update_settings: { args: NoArgs; result: SoftwareUpdateSettings };
  set_update_check_on_startup_enabled: { args: { enabled: boolean }; result: SoftwareUpdateSettings };
  set_tray_menu_labels: { args: { mainWindow: string; quit: string }; result: null };

  list_history: { args: NoArgs; result: HistoryListItem[] };
  /** The task ids of the matching records. */
  search_history: { args: { query: string }; result: string[] };
  get_usage_stats: { args: NoArgs; result: UsageStats };
  get_transcription_result: { args: { taskId: string }; result: HistoryRecord };
  rename_history_record: { args: { taskId: string; fileName: string }; result: null };
  rename_transcription_speaker: {
    args: { taskId: string; segmentIds: string[]; name: string; applyToAll: boolean };
    result: string[];
  };
  update_transcription_segment_texts: { args: { taskId: string; edits: SegmentTextEdit[] }; result: null };
  delete_history_record: { args: { taskId: string }; result: null };
  /** The address under which the page may play the source file. */
  allow_source_playback: { args: { taskId: string }; result: string };

  get_transcribe_runtime_state: { args: NoArgs; result: unknown };

  get_model_state: { args: NoArgs; result: unknown };
  check_default_model: { args: NoArgs; result: DefaultModelCheck };
  get_default_model_languages: { args: NoArgs; result: TranscribeLanguage[] };
  download_model: { args: { modelId: string; repair: boolean }; result: null };
  delete_model: { args: { modelId: string }; result: unknown };
  select_default_model: { args: { modelId: string }; result: unknown };
  change_model_root: { args: { newRoot: string }; result: unknown };
  open_model_root: { args: NoArgs; result: unknown };
  get_model_download_progress: { args: NoArgs; result: ModelDownloadProgress | null };

  import_media: { args: { paths: string[] }; result: unknown };
  list_active_tasks: { args: NoArgs; result: TranscriptionTask[] };
  discard_task: { args: { taskId: string }; result: unknown };
  retry_task: { args: { taskId: string }; result: unknown };

  list_recording_sources: { args: NoArgs; result: RecordingSourceList };
  start_live_recording: { args: NoArgs; result: LiveRecordingSnapshot };
  pause_live_recording: { args: NoArgs; result: LiveRecordingSnapshot };
  resume_live_recording: { args: NoArgs; result: LiveRecordingSnapshot };
  stop_live_recording: { args: NoArgs; result: string };
  get_live_recording: { args: NoArgs; result: LiveRecordingSnapshot | null };
  edit_live_recording_segment: { args: { startMs: number; text: string }; result: null };
  open_recording_dir: { args: NoArgs; result: null };
  open_permission_settings: { args: { permission: "microphone" | "systemAudio" }; result: null };

  send_email_code: { args: { email: string; locale: string }; result: unknown };
  email_login: { args: { email: string; code: string }; result: LoginStatus };
  logout: { args: NoArgs; result: null };
  delete_account: { args: { code: string }; result: null };
  has_access_token: { args: NoArgs; result: boolean };
  get_user_info: { args: NoArgs; result: CachedUserInfo | null };
  sync_user_info: { args: NoArgs; result: CachedUserInfo | null };

  list_byok_presets: { args: NoArgs; result: ProviderPreset[] };
  get_ai_settings: { args: NoArgs; result: unknown };
  save_byok_provider: { args: { input: Record<string, unknown> }; result: unknown };
  reveal_byok_api_key: { args: { providerId: string }; result: unknown };
  delete_byok_provider: { args: { providerId: string }; result: unknown };
  delete_byok_api_key: { args: { providerId: string }; result: unknown };
  set_default_ai_model: { args: { selection: ModelSelection }; result: unknown };
  test_byok_connection: { args: { input: Record<string, unknown> }; result: unknown };
  list_byok_models: { args: { input: Record<string, unknown> }; result: unknown };

  start_ai_generation: {
    args: { taskId: string; selection: ModelSelection; speakerLabel: string };
    result: unknown;
  };
  get_ai_content_state: { args: { taskId: string }; result: unknown };
  get_ai_credits: { args: NoArgs; result: unknown };

  get_mcp_settings: { args: NoArgs; result: McpSettings };
  set_mcp_enabled: { args: { enabled: boolean }; result: McpSettings };
  get_mcp_server_info: { args: NoArgs; result: McpServerInfo };

  track_event: { args: { name: string; props: Record<string, unknown> }; result: null };
  get_analytics_enabled: { args: NoArgs; result: boolean };
  set_analytics_enabled: { args: { enabled: boolean }; result: boolean };
}
/* End of the back end's command table. */

/** The window shell's own facilities that the page uses, reached as "plugin:<facility>|<command>". */
export interface ShellCommands {
  "plugin:window|show": { args: { label: string }; result: null };
  "plugin:window|set_focus": { args: { label: string }; result: null };
  "plugin:window|hide": { args: { label: string }; result: null };
  "plugin:window|minimize": { args: { label: string }; result: null };
  "plugin:window|toggle_maximize": { args: { label: string }; result: null };
  "plugin:window|internal_toggle_maximize": { args: { label: string }; result: null };
  "plugin:window|is_maximized": { args: { label: string }; result: boolean };
  "plugin:window|start_dragging": { args: { label: string }; result: null };
  /** null lets the native window follow the system theme. */
  "plugin:window|set_theme": { args: { label: string; value: "light" | "dark" | null }; result: null };
  "plugin:window|set_background_color": { args: { label: string; value: [number, number, number] }; result: null };
  "plugin:dialog|save": {
    args: { title?: string; defaultPath?: string; filters?: { name: string; extensions: string[] }[] };
    result: string | null;
  };
  /** One path, a list when multiple, or null when cancelled. */
  "plugin:dialog|open": {
    args: {
      title?: string;
      defaultPath?: string;
      directory?: boolean;
      multiple?: boolean;
      filters?: { name: string; extensions: string[] }[];
    };
    result: string | string[] | null;
  };
  "plugin:fs|exists": { args: { path: string }; result: boolean };
  /** createNew fails instead of replacing a file that exists. */
  "plugin:fs|write_file": {
    args: { path: string; data: string; encoding?: "utf8" | "base64"; createNew?: boolean };
    result: null;
  };
  "plugin:path|join": { args: { paths: string[] }; result: string };
  /** Answers the label of the pressed button. */
  "plugin:dialog|message": {
    args: {
      message: string;
      title?: string;
      kind?: "info" | "warning" | "error";
      okLabel?: string;
      cancelLabel?: string;
    };
    result: string;
  };
  "plugin:clipboard-manager|write_text": { args: { text: string }; result: null };
  "plugin:opener|open_url": { args: { url: string }; result: null };
  /** A BCP-47 tag such as "zh-CN", or null. */
  "plugin:os|locale": { args: NoArgs; result: string | null };
  "plugin:app|version": { args: NoArgs; result: string };
  "plugin:process|exit": { args: { code?: number }; result: null };
  "plugin:process|restart": { args: NoArgs; result: null };
  /** The offered release, or null when nothing newer exists. */
  "plugin:updater|check": { args: NoArgs; result: UpdaterCheckRecord | null };
  /** Resolves once installed; progress arrives as "updater://download-progress". */
  "plugin:updater|download_and_install": { args: { rid: number; restartWhenIdle?: boolean }; result: null };
  "plugin:resources|close": { args: { rid: number }; result: null };
  /** Levels as the shell numbers them: 1 trace … 5 error. */
  "plugin:log|log": { args: { level: number; message: string }; result: null };
}

export type Commands = BackendCommands & ShellCommands;
export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];

// Commands without arguments (or with only optional ones) may be called without an object.
type ArgsParam<K extends CommandName> =
  NoArgs extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Calls a command over the bridge; rejects only with an AppCommandError (see invoke_command). */
export function call_command<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<CommandResult<K>> {
  return invoke_command<CommandResult<K>>(name, args[0]);
}
