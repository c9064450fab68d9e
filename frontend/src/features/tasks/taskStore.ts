import { create } from "zustand";
import type { HistoryListItem, TranscriptionTask } from "../../bridge/commands";

export interface TaskStoreState {
  /** Queued, processing and failed tasks, ascending by `created_at_ms`, ties in submission order. */
  activeTasks: TranscriptionTask[];
  /** Completed transcriptions as `list_history` answers them. */
  history: HistoryListItem[];
  setActiveTasks: (list: TranscriptionTask[]) => void;
  upsertTask: (task: TranscriptionTask) => void;
  removeTask: (taskId: string) => void;
  setHistory: (list: HistoryListItem[]) => void;
  renameHistoryRecord: (taskId: string, fileName: string) => void;
  removeHistoryRecord: (taskId: string) => void;
}

/**
 * Replaces the task with the same id where it stands; a new task goes after every task created in
 * the same millisecond or before. Files imported together share the millisecond, so among equal
 * times the list keeps the order the back end submitted them in (its list and its events).
 */
export function upsert_sorted(list: TranscriptionTask[], task: TranscriptionTask): TranscriptionTask[] {
  const at = list.findIndex((t) => t.id === task.id);
  if (at >= 0 && list[at].created_at_ms === task.created_at_ms) {
    const next = list.slice();
    next[at] = task;
    return next;
  }
  const next = at >= 0 ? list.filter((t) => t.id !== task.id) : list.slice();
  let place = next.length;
  while (place > 0 && next[place - 1].created_at_ms > task.created_at_ms) place -= 1;
  next.splice(place, 0, task);
  return next;
}

export const useTaskStore = create<TaskStoreState>((set) => ({
  activeTasks: [],
  history: [],
  setActiveTasks: (list) => set({ activeTasks: list }),
  upsertTask: (task) => set((s) => ({ activeTasks: upsert_sorted(s.activeTasks, task) })),
  removeTask: (taskId) =>
    set((s) =>
      s.activeTasks.some((t) => t.id === taskId) ? { activeTasks: s.activeTasks.filter((t) => t.id !== taskId) } : s,
    ),
  setHistory: (list) => set({ history: list }),
  renameHistoryRecord: (taskId, fileName) =>
    set((s) => ({ history: s.history.map((h) => (h.task_id === taskId ? { ...h, file_name: fileName } : h)) })),
  removeHistoryRecord: (taskId) => set((s) => ({ history: s.history.filter((h) => h.task_id !== taskId) })),
}));

export function reset_task_store_for_tests(): void {
  useTaskStore.setState({ activeTasks: [], history: [] });
}
