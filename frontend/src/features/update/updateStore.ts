import { create } from "zustand";
import i18next from "i18next";
import { call_command, type UpdaterCheckRecord } from "../../bridge/commands";
import { error_message_of, read_error_shape } from "../../bridge/errors";
import { listen_event } from "../../bridge/events";
import { processFacility, updaterFacility } from "../../bridge/facilities";
import { log_ui } from "../../bridge/log";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { useUpdateBlockers } from "./blockers";

export type UpdatePhase = "idle" | "available" | "downloading" | "ready";

export interface UpdateRecord {
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
  /** The updater's handle of this release; released when the update is dropped. */
  rid: number;
}

export interface UpdateProgress {
  downloadedBytes: number;
  contentLength?: number;
  percent: number | null;
}

export type ManualCheckResult = "disabled" | "available" | "none";

interface UpdateState {
  update: UpdateRecord | null;
  phase: UpdatePhase;
  isDialogOpen: boolean;
  isChecking: boolean;
  progress: UpdateProgress | null;
  error: string | null;
  /**
   * The installation was refused because this copy was not installed from a release package
   * (420008): no update can go in during this run, so the dialog offers no installation.
   */
  cannotSelfUpdate: boolean;
  startupCheckStarted: boolean;
  checkOnStartup: () => Promise<void>;
  checkManually: () => Promise<ManualCheckResult>;
  dismissDialog: () => void;
  downloadAndInstall: (options?: { unattended?: boolean }) => Promise<void>;
  relaunch: () => Promise<void>;
}

type Operation = "check" | "download" | "relaunch";

/** The failure's own text when it has one, else the operation's generic text. */
export function update_error_text(failure: unknown, operation: Operation): string {
  const shape = read_error_shape(failure);
  if (shape) {
    // A coded failure of the updater: its translated text when the page has one.
    if (i18next.exists(shape.code, { ns: "errors" })) return i18next.t(shape.code, { ns: "errors" });
    if (shape.message && shape.message.trim() !== "") return shape.message;
  }
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return i18next.t(`update:error.${operation}`);
}

export function progress_of(downloaded: number, total: number | undefined): UpdateProgress {
  const percent = total === undefined || total <= 0 ? null : Math.min(100, Math.round((downloaded / total) * 100));
  return { downloadedBytes: downloaded, contentLength: total, percent };
}

interface ProgressEvent {
  rid: number;
  event: "Started" | "Progress" | "Finished";
  contentLength?: number | null;
  chunkLength?: number;
}

/** Runs the updater's download and installation, reporting progress as it goes. */
export async function install_update_with_progress(
  update: UpdateRecord,
  report: (progress: UpdateProgress) => void,
  unattended: boolean,
): Promise<void> {
  let downloaded = 0;
  let total: number | undefined;
  const unlisten = await listen_event<ProgressEvent>("updater://download-progress", ({ payload }) => {
    if (payload.rid !== update.rid) return;
    if (payload.event === "Started") {
      downloaded = 0;
      total = payload.contentLength ?? undefined;
    } else if (payload.event === "Progress") {
      downloaded += payload.chunkLength ?? 0;
    } else if (total !== undefined) {
      downloaded = total;
    }
    report(progress_of(downloaded, total));
  });
  try {
    await updaterFacility.downloadAndInstall(update.rid, unattended);
  } finally {
    unlisten();
  }
}

function record_of(raw: UpdaterCheckRecord): UpdateRecord {
  return { ...raw };
}

async function check_for_update(): Promise<UpdateRecord | null> {
  const raw = await updaterFacility.check();
  return raw ? record_of(raw) : null;
}

/** A live recording blocks installation and restart. */
function recording_blocks_update(): boolean {
  if (!useUpdateBlockers.getState().recordingActive()) return false;
  toast.error(i18next.t("update:recordingActive"));
  return true;
}

/** The number of tasks in the task list, or null when it cannot be known. */
async function count_blocking_tasks(): Promise<number | null> {
  const blockers = useUpdateBlockers.getState();
  const remembered = blockers.activeTaskCount;
  try {
    const tasks = await call_command("list_active_tasks");
    blockers.setActiveTaskCount(tasks.length);
    return tasks.length;
  } catch (error) {
    // Without a task module in the program there can be no task to wait for.
    if (/state not managed/.test(error_message_of(error))) {
      blockers.setActiveTaskCount(0);
      return 0;
    }
    log_ui("warn", "[app][ui] update_active_task_check_failed", { error: error_message_of(error) });
    return remembered > 0 ? remembered : null;
  }
}

const cleared = { progress: null, error: null } as const;

/** The updater's refusal of a copy that was not installed from a release package. */
export const NOT_INSTALLED_RELEASE = "420008";

export const useUpdateStore = create<UpdateState>((set, get) => {
  const release_update_resource = () => {
    const { update, phase } = get();
    if (!update || phase === "downloading" || phase === "ready") return;
    updaterFacility.close(update.rid).catch((error) => {
      log_ui("warn", "[app][ui] update_resource_close_failed", { error: error_message_of(error) });
    });
  };

  const offer = (update: UpdateRecord, source: "startup" | "manual") => {
    release_update_resource();
    set({ update, phase: "available", isDialogOpen: true, ...cleared });
    log_ui("info", "[app][ui] update_available", { source, version: update.version });
  };

  return {
    update: null,
    phase: "idle",
    isDialogOpen: false,
    isChecking: false,
    progress: null,
    error: null,
    cannotSelfUpdate: false,
    startupCheckStarted: false,

    async checkOnStartup() {
      const s = get();
      if (s.startupCheckStarted || s.isChecking || s.phase !== "idle" || !current_host().hasBackend) return;
      set({ startupCheckStarted: true, isChecking: true });
      try {
        let enabled: boolean;
        try {
          enabled = (await call_command("get_software_update_settings")).check_on_startup_enabled;
        } catch (error) {
          log_ui("warn", "[app][ui] update_startup_setting_read_failed", { error: error_message_of(error) });
          return;
        }
        if (!enabled) {
          log_ui("info", "[app][ui] update_startup_check_skipped", { reason: "setting_disabled" });
          return;
        }
        try {
          const update = await check_for_update();
          if (!update) {
            log_ui("info", "[app][ui] update_startup_check_no_update");
            return;
          }
          offer(update, "startup");
          // Unattended: the back end restarts once no transcription, recording or download runs.
          await get().downloadAndInstall({ unattended: true });
        } catch (error) {
          log_ui("warn", "[app][ui] update_startup_check_failed", { error: error_message_of(error) });
        }
      } finally {
        set({ isChecking: false });
      }
    },

    async checkManually() {
      const s = get();
      if (!current_host().hasBackend || s.isChecking) return "disabled";
      if (s.phase === "downloading" || s.phase === "ready") {
        if (s.update) set({ isDialogOpen: true });
        return s.update ? "available" : "none";
      }
      set({ isChecking: true, error: null });
      try {
        const update = await check_for_update();
        if (update) {
          offer(update, "manual");
          return "available";
        }
        release_update_resource();
        set({ update: null, phase: "idle", isDialogOpen: false, ...cleared });
        return "none";
      } catch (error) {
        log_ui("warn", "[app][ui] update_manual_check_failed", { error: error_message_of(error) });
        throw new Error(update_error_text(error, "check"));
      } finally {
        set({ isChecking: false });
      }
    },

    dismissDialog() {
      const { phase } = get();
      if (phase === "downloading") return;
      if (phase === "available") {
        release_update_resource();
        set({ update: null, phase: "idle", isDialogOpen: false, ...cleared });
        return;
      }
      set({ isDialogOpen: false, error: null });
    },

    async downloadAndInstall(options) {
      const { update, phase } = get();
      if (!update || phase !== "available" || get().cannotSelfUpdate || recording_blocks_update()) return;
      set({ phase: "downloading", isDialogOpen: true, progress: { downloadedBytes: 0, percent: 0 }, error: null });
      const tasks = await count_blocking_tasks();
      if (tasks === null) {
        set({ phase: "available", error: i18next.t("update:cannotCheckTasks") });
        return;
      }
      if (tasks > 0) {
        set({ phase: "available", error: i18next.t("update:waitForTasks", { count: tasks }) });
        return;
      }
      try {
        await install_update_with_progress(update, (progress) => set({ progress }), options?.unattended ?? false);
        const last = get().progress;
        set({
          phase: "ready",
          progress: { downloadedBytes: last?.downloadedBytes ?? 0, contentLength: last?.contentLength, percent: 100 },
          error: null,
        });
        log_ui("info", "[app][ui] update_installed", { version: update.version });
      } catch (error) {
        set({
          phase: "available",
          error: update_error_text(error, "download"),
          cannotSelfUpdate: read_error_shape(error)?.code === NOT_INSTALLED_RELEASE,
        });
        log_ui("warn", "[app][ui] update_install_failed", {
          version: update.version,
          error: error_message_of(error),
        });
      }
    },

    async relaunch() {
      if (recording_blocks_update()) return;
      try {
        await processFacility.restart();
      } catch (error) {
        set((s) => ({ error: update_error_text(error, "relaunch"), isDialogOpen: s.update !== null }));
        log_ui("warn", "[app][ui] update_relaunch_failed", { error: error_message_of(error) });
      }
    },
  };
});
