import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { RecordingIndicator } from "./RecordingIndicator";
import { useLiveRecordingStore } from "./liveRecordingStore";

describe("recording indicator", () => {
  it("follows the session: a dot while recording, a pause mark while paused, nothing otherwise", () => {
    useLiveRecordingStore.setState({ session: null, seq: 0 });
    const { container } = render(<RecordingIndicator />);
    const badge = () => container.querySelector("[data-recording-badge]")?.getAttribute("data-recording-badge") ?? null;
    expect(badge()).toBeNull();
    const base = { segments: [], pendingSegments: 0, recordedMs: 0 };
    act(() => useLiveRecordingStore.getState().applySnapshot({ ...base, seq: 1, status: "recording" }));
    expect(badge()).toBe("recording");
    act(() => useLiveRecordingStore.getState().applySnapshot({ ...base, seq: 2, status: "paused" }));
    expect(badge()).toBe("paused");
    act(() => useLiveRecordingStore.getState().applyEvent({ seq: 3, type: "finished", resultId: null }));
    expect(badge()).toBeNull();
  });
});
