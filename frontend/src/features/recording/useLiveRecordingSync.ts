import { useEffect } from "react";
import i18next from "i18next";
import { call_command } from "../../bridge/commands";
import { command_error_text, error_code_of, error_message_of } from "../../bridge/errors";
import { listen_event, type Unlisten } from "../../bridge/events";
import { confirm_dialog } from "../../bridge/helpers";
import { processFacility } from "../../bridge/facilities";
import { log_ui } from "../../bridge/log";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { useTaskStore } from "../tasks/taskStore";
import { useLiveRecordingStore, type RecordingEvent } from "./liveRecordingStore";

// Texts for dialogs and toasts raised outside any screen.
const text = (key: string): string => (i18next.isInitialized ? i18next.t(key) : key);

/** Stops the recording and refreshes the history list in the background; resolves with the id. */
export async function stop_recording_and_reload_history(): Promise<string> {
  const id = await call_command("stop_live_recording");
  void call_command("list_history")
    .then((history) => useTaskStore.getState().setHistory(history))
    .catch((error) => log_ui("warn", "[history][ui] history_load_failed", { error: error_message_of(error) }));
  return id;
}

/** After a stop: while the history holds at most three recordings, say how to get speakers. */
export async function should_show_saved_hint(): Promise<void> {
  try {
    const [dir, history] = await Promise.all([call_command("get_recording_dir"), call_command("list_history")]);
    const recordings = history.filter((item) => item.file_path.startsWith(dir)).length;
    if (recordings <= 3) toast.success(text("recording:savedHint"));
  } catch {
    // Only a hint: nothing to report.
  }
}

let exit_in_progress = false;

/** The answer to an exit request while recording: confirm, stop and save, then quit. */
export async function confirm_exit_while_recording(): Promise<void> {
  if (exit_in_progress) return;
  exit_in_progress = true;
  try {
    const confirmed = await confirm_dialog(text("recording:exitMessage"), {
      title: text("recording:exitTitle"),
      kind: "warning",
      okLabel: text("recording:exitConfirm"),
      cancelLabel: text("common:cancel"),
    });
    if (!confirmed) return;
    try {
      await stop_recording_and_reload_history();
    } catch (error) {
      const code = error_code_of(error);
      if (code !== "415006" && code !== "415008") {
        toast.error(command_error_text(error));
        return;
      }
    }
    await processFacility.exit(0);
  } finally {
    exit_in_progress = false;
  }
}

/** Feeds the store from the back end for the page's whole life: events, then one snapshot. */
export function useLiveRecordingSync(): void {
  useEffect(() => {
    if (!current_host().hasBackend) return;
    let cancelled = false;
    let buffer: RecordingEvent[] | null = [];
    const unlisteners: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => (cancelled ? unlisten() : unlisteners.push(unlisten));

    const on_event = (payload: RecordingEvent) => {
      if (buffer) buffer.push(payload);
      else useLiveRecordingStore.getState().applyEvent(payload);
      if (payload.type === "error") toast.error(command_error_text({ code: payload.code, message: payload.message }));
    };

    void (async () => {
      const subscriptions = await Promise.allSettled([
        listen_event<RecordingEvent>("recording://event", (record) => on_event(record.payload)).then(keep),
        listen_event("recording://exit-requested", () => void confirm_exit_while_recording()).then(keep),
      ]);
      for (const result of subscriptions) {
        if (result.status === "rejected") {
          log_ui("warn", "[recording][ui] event_listen_failed", { error: error_message_of(result.reason) });
        }
      }
      try {
        const snapshot = await call_command("get_live_recording");
        if (!cancelled) useLiveRecordingStore.getState().applySnapshot(snapshot);
      } catch (error) {
        log_ui("warn", "[recording][ui] snapshot_load_failed", { error: error_message_of(error) });
      }
      const buffered = buffer ?? [];
      buffer = null;
      if (!cancelled) for (const event of buffered) useLiveRecordingStore.getState().applyEvent(event);
    })();

    return () => {
      cancelled = true;
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, []);
}
