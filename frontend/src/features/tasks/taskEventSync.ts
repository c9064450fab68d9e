import i18next from "i18next";
import { call_command, type TranscriptionTask } from "../../bridge/commands";
import { error_message_of } from "../../bridge/errors";
import { listen_event, on_event_stream_reopened, type Unlisten } from "../../bridge/events";
import { log_ui } from "../../bridge/log";
import { toast } from "../../stores/toast";
import { GPU_FALLBACK_EVENT, TASK_EVENT, task_event_effect, type TaskEvent } from "./taskEvents";
import { upsert_sorted, useTaskStore } from "./taskStore";

/**
 * Mirrors the back end's task store into `useTaskStore` and shows the GPU-fallback toast.
 * Returns the function that stops it; answers and subscriptions that arrive later are dropped.
 *
 * A list answer may be older than events that reached the page while it was on its way (the
 * stream and the request race). The event stream carries every change after it opened, so a
 * task an event touched after the request was sent keeps its event state: the answer can
 * neither bring back a task that completed meanwhile nor move a progress bar backwards.
 */
export function start_task_event_sync(): () => void {
  let stopped = false;
  const unlistens: Unlisten[] = [];
  // Task ids that events touched since the newest list request was sent.
  let touched = new Set<string>();
  let taskGeneration = 0;
  let historyGeneration = 0;
  const store = () => useTaskStore.getState();

  const loadActiveTasks = () => {
    const gen = ++taskGeneration;
    touched = new Set();
    call_command("list_active_tasks")
      .then((answer) => {
        if (stopped || gen !== taskGeneration) return;
        store().setActiveTasks(merge_answer(answer, store().activeTasks, touched));
      })
      .catch((error) => {
        if (!stopped) log_ui("warn", "[task][ui] active_tasks_load_failed", { error: error_message_of(error) });
      });
  };

  const loadHistory = () => {
    const gen = ++historyGeneration;
    call_command("list_history")
      .then((list) => {
        if (!stopped && gen === historyGeneration) store().setHistory(list);
      })
      .catch((error) => {
        if (!stopped) log_ui("warn", "[history][ui] history_load_failed", { error: error_message_of(error) });
      });
  };

  const keep = (pending: Promise<Unlisten>, failure: string) => {
    pending
      .then((unlisten) => {
        if (stopped) unlisten();
        else unlistens.push(unlisten);
      })
      .catch((error) => {
        if (!stopped) log_ui("warn", failure, { error: error_message_of(error) });
      });
  };

  loadActiveTasks();
  loadHistory();
  keep(
    listen_event(GPU_FALLBACK_EVENT, () => {
      if (!stopped) toast.error(i18next.t("transcription:gpuFallback"));
    }),
    "[transcribe][ui] gpu_fallback_listen_failed",
  );
  keep(
    listen_event<TaskEvent>(TASK_EVENT, (record) => {
      if (stopped) return;
      const effect = task_event_effect(record.payload);
      if (effect.kind === "upsert") {
        touched.add(effect.task.id);
        store().upsertTask(effect.task);
      } else if (effect.kind === "remove") {
        touched.add(effect.taskId);
        store().removeTask(effect.taskId);
        if (effect.reloadHistory) loadHistory();
      }
    }),
    "[task][ui] task_event_listen_failed",
  );
  // Events sent while the stream was down are gone: read both lists again.
  unlistens.push(
    on_event_stream_reopened(() => {
      if (stopped) return;
      loadActiveTasks();
      loadHistory();
    }),
  );

  return () => {
    stopped = true;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}

/** The answer, except that tasks touched by events since the request keep their current state. */
export function merge_answer(
  answer: TranscriptionTask[],
  current: TranscriptionTask[],
  touched: ReadonlySet<string>,
): TranscriptionTask[] {
  if (touched.size === 0) return answer;
  // The answer's order stands (creation time, ties in submission order); a touched task takes the
  // place of its answered copy, or is added as an event would add it.
  const now = new Map(current.filter((t) => touched.has(t.id)).map((t) => [t.id, t]));
  let merged: TranscriptionTask[] = [];
  for (const t of answer) {
    const current_copy = now.get(t.id);
    if (!touched.has(t.id)) merged.push(t);
    else if (current_copy) {
      merged.push(current_copy);
      now.delete(t.id);
    }
  }
  for (const t of now.values()) merged = upsert_sorted(merged, t);
  return merged;
}
