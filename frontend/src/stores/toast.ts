import { create } from "zustand";

export type ToastKind = "success" | "error";

export interface ToastRecord {
  id: number;
  kind: ToastKind;
  message: string;
  duration: number;
}

export const TOAST_DURATION: Record<ToastKind, number> = { success: 2600, error: 5000 };

interface ToastState {
  current: ToastRecord | null;
  nextId: number;
  show: (kind: ToastKind, message: string) => void;
  dismiss: () => void;
}

// One toast at a time: a new one replaces the current one at once.
export const useToastStore = create<ToastState>((set) => ({
  current: null,
  nextId: 1,
  show: (kind, message) =>
    set((state) => ({
      current: { id: state.nextId, kind, message, duration: TOAST_DURATION[kind] },
      nextId: state.nextId + 1,
    })),
  dismiss: () => set({ current: null }),
}));

export const toast = {
  success: (message: string) => useToastStore.getState().show("success", message),
  error: (message: string) => useToastStore.getState().show("error", message),
  dismiss: () => useToastStore.getState().dismiss(),
};
