import { beforeEach, describe, expect, it } from "vitest";
import {
  format_recording_clock,
  useLiveRecordingStore,
  type LiveRecordingSnapshot,
  type RecordingEvent,
} from "./liveRecordingStore";

const store = () => useLiveRecordingStore.getState();

function snapshot(seq: number, extra: Partial<LiveRecordingSnapshot> = {}): LiveRecordingSnapshot {
  return { seq, status: "recording", recordedMs: 0, segments: [], pendingSegments: 0, ...extra };
}

const status = (seq: number, s: "recording" | "paused" = "recording"): RecordingEvent => ({
  seq,
  type: "status",
  status: s,
  recordedMs: seq * 100,
});

beforeEach(() => useLiveRecordingStore.setState({ session: null, level: 0, seq: 0, pendingAction: null }));

describe("live recording store", () => {
  it("applies only what is newer than the last seq, whatever the order of arrival", () => {
    store().applyEvent(status(5));
    store().applyEvent({ seq: 6, type: "progress", recordedMs: 600, level: 0.5, pendingSegments: 1 });
    store().applySnapshot(snapshot(6, { recordedMs: 650 })); // same seq: ignored
    expect(store().session?.recordedMs).toBe(600);
    store().applyEvent({ seq: 7, type: "segment", segment: { startMs: 0, endMs: 500, text: "a" }, pendingSegments: 0 });
    store().applyEvent(status(6)); // stale
    store().applyEvent({
      seq: 12,
      type: "segment",
      segment: { startMs: 600, endMs: 900, text: "b" },
      pendingSegments: 0,
    });
    expect(store().seq).toBe(12);
    expect(store().session?.segments.map((s) => s.text)).toEqual(["a", "b"]);
    expect(store().level).toBe(0.5);
    store().applyEvent(status(13, "paused"));
    expect(store().level).toBe(0);
    store().applySnapshot(null);
    expect(store().session).not.toBeNull();
  });

  it("moves only seq for events without a session, and a finished event ends the session", () => {
    store().applyEvent({ seq: 3, type: "progress", recordedMs: 300, level: 0.2, pendingSegments: 0 });
    expect(store().session).toBeNull();
    expect(store().seq).toBe(3);
    store().applyEvent(status(4));
    expect(store().session?.status).toBe("recording");
    store().applyEvent({ seq: 5, type: "error", code: "415014", message: "x" });
    store().applyEvent({ seq: 6, type: "finished", resultId: null });
    expect(store().session).toBeNull();
    store().applySnapshot(snapshot(7)); // a second recording continues the numbers
    expect(store().session?.seq).toBe(7);
  });

  it("edits every segment starting at the given time", () => {
    store().applySnapshot(snapshot(1, { segments: [{ startMs: 10, endMs: 20, text: "x" }] }));
    store().setSegmentText(10, "y");
    expect(store().session?.segments[0].text).toBe("y");
  });

  it.each([
    [0, "00:00"],
    [59_999, "00:59"],
    [3_600_000, "1:00:00"],
    [36_000_000, "10:00:00"],
  ])("formats %i ms as %s", (ms, text) => expect(format_recording_clock(ms)).toBe(text));
});
