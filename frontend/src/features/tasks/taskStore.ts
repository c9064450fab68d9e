import { create } from "zustand";
import type { HistoryListItem, TranscriptionTask } from "../../bridge/commands";

export interface TaskStoreState {
  /** Queued, processing and failed tasks, ascending by `created_at_ms`. */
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

/** Replaces the task with the same id; Array.sort is stable, so among equal times it goes last. */
export function upsert_sorted(list: TranscriptionTask[], task: TranscriptionTask): TranscriptionTask[] {
  const next = list.filter((t) => t.id !== task.id);
  next.push(task);
  return next.sort((a, b) => a.created_at_ms - b.created_at_ms);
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
