import { create } from "zustand";

export type LiveRecordingStatus = "recording" | "paused" | "finishing";

export interface LiveSegment {
  startMs: number;
  endMs: number;
  text: string;
}

export interface LiveRecordingSnapshot {
  seq: number;
  status: LiveRecordingStatus;
  recordedMs: number;
  segments: LiveSegment[];
  pendingSegments: number;
}

export type RecordingEvent =
  | { seq: number; type: "status"; status: LiveRecordingStatus; recordedMs: number }
  | { seq: number; type: "progress"; recordedMs: number; level: number | null; pendingSegments: number }
  | { seq: number; type: "segment"; segment: LiveSegment; pendingSegments: number }
  | { seq: number; type: "finished"; resultId: string | null }
  | { seq: number; type: "error"; code: string; message: string };

export type RecordingAction = "start" | "pause" | "resume" | "stop";

interface LiveRecordingState {
  session: LiveRecordingSnapshot | null;
  level: number;
  seq: number;
  pendingAction: RecordingAction | null;
  applySnapshot: (snapshot: LiveRecordingSnapshot | null) => void;
  applyEvent: (event: RecordingEvent) => void;
  setPendingAction: (action: RecordingAction | null) => void;
  setSegmentText: (startMs: number, text: string) => void;
}

/**
 * The page's mirror of the back end's recording session. Snapshots and events carry one
 * process-wide sequence number; whatever arrives not newer than what was applied is dropped, so
 * the order of arrival never matters.
 */
export const useLiveRecordingStore = create<LiveRecordingState>((set) => ({
  session: null,
  level: 0,
  seq: 0,
  pendingAction: null,
  applySnapshot: (snapshot) =>
    set((state) => {
      if (!snapshot || snapshot.seq <= state.seq) return state;
      return { session: snapshot, seq: snapshot.seq, level: snapshot.status === "recording" ? state.level : 0 };
    }),
  applyEvent: (event) =>
    set((state) => {
      if (event.seq <= state.seq) return state;
      switch (event.type) {
        case "status": {
          const base = state.session ?? { segments: [], pendingSegments: 0 };
          return {
            seq: event.seq,
            session: { ...base, seq: event.seq, status: event.status, recordedMs: event.recordedMs },
            level: event.status === "recording" ? state.level : 0,
          };
        }
        case "progress":
          if (!state.session) return { seq: event.seq };
          return {
            seq: event.seq,
            session: {
              ...state.session,
              seq: event.seq,
              recordedMs: event.recordedMs,
              pendingSegments: event.pendingSegments,
            },
            level: event.level ?? 0,
          };
        case "segment":
          if (!state.session) return { seq: event.seq };
          return {
            seq: event.seq,
            session: {
              ...state.session,
              seq: event.seq,
              segments: [...state.session.segments, event.segment],
              pendingSegments: event.pendingSegments,
            },
          };
        case "finished":
          return { seq: event.seq, session: null, level: 0 };
        case "error":
          return { seq: event.seq };
        default:
          return state;
      }
    }),
  setPendingAction: (action) => set({ pendingAction: action }),
  setSegmentText: (startMs, text) =>
    set((state) => {
      if (!state.session) return state;
      const segments = state.session.segments.map((s) => (s.startMs === startMs ? { ...s, text } : s));
      return { session: { ...state.session, segments } };
    }),
}));

export function has_live_session(): boolean {
  return useLiveRecordingStore.getState().session !== null;
}

/** "mm:ss", or "h:mm:ss" from one hour on. */
export function format_recording_clock(ms: number): string {
  const s = Math.floor(ms / 1000);
  const pair = `${String(Math.floor(s / 60) % 60).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
  return s >= 3600 ? `${Math.floor(s / 3600)}:${pair}` : pair;
}
