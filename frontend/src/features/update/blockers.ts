import { create } from "zustand";

// What may hold an update back, as the page knows it. The task list and the live recording have
// their own stores in their features; until those exist this store stands in for them, and
// they report into it (the active task count, whether a recording session exists).
interface UpdateBlockers {
  activeTaskCount: number;
  setActiveTaskCount: (count: number) => void;
  recordingActive: () => boolean;
  setRecordingActiveQuery: (query: () => boolean) => void;
}

export const useUpdateBlockers = create<UpdateBlockers>((set) => ({
  activeTaskCount: 0,
  setActiveTaskCount: (count) => set({ activeTaskCount: count }),
  recordingActive: () => false,
  setRecordingActiveQuery: (query) => set({ recordingActive: query }),
}));
