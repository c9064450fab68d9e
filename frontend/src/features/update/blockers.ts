import { create } from "zustand";
import { useLiveRecordingStore } from "../recording/liveRecordingStore";
import { useTaskStore } from "../tasks/taskStore";

// What may hold an update back, as the page knows it: the number of tasks in the task list and
// whether a live recording session exists. Both follow their features' stores; the update flow
// also refreshes the count from the back end before it installs. Tests may replace either.
interface UpdateBlockers {
  activeTaskCount: number;
  setActiveTaskCount: (count: number) => void;
  recordingActive: () => boolean;
  setRecordingActiveQuery: (query: () => boolean) => void;
}

export const useUpdateBlockers = create<UpdateBlockers>((set) => ({
  activeTaskCount: useTaskStore.getState().activeTasks.length,
  setActiveTaskCount: (count) => set({ activeTaskCount: count }),
  recordingActive: () => useLiveRecordingStore.getState().session !== null,
  setRecordingActiveQuery: (query) => set({ recordingActive: query }),
}));

useTaskStore.subscribe((state, previous) => {
  if (state.activeTasks !== previous.activeTasks) {
    useUpdateBlockers.getState().setActiveTaskCount(state.activeTasks.length);
  }
});
