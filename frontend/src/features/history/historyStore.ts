import { create } from "zustand";
import { call_command, type HistoryListItem } from "../../bridge/commands";
import { error_message_of } from "../../bridge/errors";
import { log_ui } from "../../bridge/log";
import { current_host } from "../../platform/host";

interface HistoryState {
  /** Every completed transcript, newest completion first. */
  history: HistoryListItem[];
  loaded: boolean;
  /** Reloads the whole list; a failure is only logged and keeps the list as it was. */
  loadHistory: () => Promise<void>;
  renameHistoryRecord: (taskId: string, fileName: string) => void;
  removeHistoryRecord: (taskId: string) => void;
}

export const useHistoryStore = create<HistoryState>((set) => {
  // Only the newest of overlapping loads is kept.
  let loadGeneration = 0;
  return {
    history: [],
    loaded: false,
    loadHistory: async () => {
      if (!current_host().hasBackend) return;
      const generation = ++loadGeneration;
      try {
        const history = await call_command("list_history");
        if (generation === loadGeneration) set({ history, loaded: true });
      } catch (error) {
        log_ui("warn", "[history][ui] history_load_failed", { error: error_message_of(error) });
      }
    },
    renameHistoryRecord: (taskId, fileName) =>
      set((s) => ({ history: s.history.map((r) => (r.task_id === taskId ? { ...r, file_name: fileName } : r)) })),
    removeHistoryRecord: (taskId) => set((s) => ({ history: s.history.filter((r) => r.task_id !== taskId) })),
  };
});
