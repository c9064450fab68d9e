import type { TranscriptionTask } from "../../bridge/commands";

export const TASK_EVENT = "transcription://task-event";
export const GPU_FALLBACK_EVENT = "transcription://gpu-fallback";

/** Payload of the task event: a full task for changes, only the id for tasks that left the store. */
export type TaskEvent =
  | { type: "submitted" | "started" | "progress" | "failed" | "retried"; task: TranscriptionTask }
  | { type: "discarded" | "completed"; task_id: string }
  | { type: string; task?: TranscriptionTask; task_id?: string };

const TASK_CHANGES = new Set(["submitted", "started", "progress", "failed", "retried"]);

export type TaskEventEffect =
  | { kind: "upsert"; task: TranscriptionTask }
  | { kind: "remove"; taskId: string; reloadHistory: boolean }
  | { kind: "none" };

/** What one event does to the store; unknown types and malformed payloads do nothing. */
export function task_event_effect(event: TaskEvent | null | undefined): TaskEventEffect {
  if (!event || typeof event !== "object") return { kind: "none" };
  if (TASK_CHANGES.has(event.type)) {
    const task = (event as { task?: TranscriptionTask }).task;
    return task && typeof task.id === "string" ? { kind: "upsert", task } : { kind: "none" };
  }
  if (event.type === "discarded" || event.type === "completed") {
    const taskId = (event as { task_id?: string }).task_id;
    if (typeof taskId !== "string") return { kind: "none" };
    return { kind: "remove", taskId, reloadHistory: event.type === "completed" };
  }
  return { kind: "none" };
}
