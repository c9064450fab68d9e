import { create } from "zustand";
import { call_command } from "../../bridge/commands";
import { error_message_of } from "../../bridge/errors";
import { log_ui } from "../../bridge/log";
import { current_host } from "../../platform/host";
import { useTaskStore } from "../tasks/taskStore";

// The history list itself is the task store's `history`, the one list the home screen, the task
// sync (which reloads it after each completed task) and this screen all read and change. This
// store only remembers whether the screen has loaded it.
interface HistoryState {
  loaded: boolean;
  /** Reloads the whole list; a failure is only logged and keeps the list as it was. */
  loadHistory: () => Promise<void>;
}

export const useHistoryStore = create<HistoryState>((set) => {
  // Only the newest of overlapping loads is kept.
  let loadGeneration = 0;
  return {
    loaded: false,
    loadHistory: async () => {
      if (!current_host().hasBackend) return;
      const generation = ++loadGeneration;
      try {
        const history = await call_command("list_history");
        if (generation !== loadGeneration) return;
        useTaskStore.getState().setHistory(history);
        set({ loaded: true });
      } catch (error) {
        log_ui("warn", "[history][ui] history_load_failed", { error: error_message_of(error) });
      }
    },
  };
});
