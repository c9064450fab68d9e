import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandTimeoutError } from "../../bridge/errors";
import { SAVE_LIMIT_MS } from "../../bridge/commandLimits";
import { set_host_for_tests } from "../../platform/host";
import { deferred, install_fake_bridge, type FakeBridge } from "../../test/fakeBridge";
import {
  forget_transcript,
  on_stored,
  rename_speaker,
  save_segment_texts,
  type StoredValues,
} from "./transcriptChanges";
import { after_changes } from "./transcriptQueue";

// A store whose writes land when their answer is released: a held request reaches it late.
function held_store(bridge: FakeBridge) {
  const texts = new Map<string, string>();
  const names = new Map<string, string>();
  const held: { release: () => void }[] = [];
  const hold = { next: false };
  const land = (apply: () => void, result: unknown) => {
    if (!hold.next) {
      apply();
      return result;
    }
    hold.next = false;
    const gate = deferred();
    held.push({ release: () => gate.resolve(undefined) });
    return gate.promise.then(() => {
      apply();
      return result;
    });
  };
  bridge.on("update_transcription_segment_texts", ({ edits }) =>
    land(() => (edits as { id: string; text: string }[]).forEach((e) => texts.set(e.id, e.text)), null),
  );
  bridge.on("rename_transcription_speaker", ({ segmentIds, name }) =>
    land(() => (segmentIds as string[]).forEach((id) => names.set(id, name as string)), segmentIds),
  );
  bridge.on("get_transcription_result", () => ({ texts: Object.fromEntries(texts) }));
  return { texts, names, held, hold };
}

let bridge: FakeBridge;
let task = 0;
let taskId = "";
beforeEach(() => {
  vi.useFakeTimers();
  set_host_for_tests("browser");
  bridge = install_fake_bridge();
  // Each case its own transcript: the queue and what it remembers are the page's.
  task += 1;
  taskId = `t${task}`;
});
afterEach(() => {
  vi.useRealTimers();
  set_host_for_tests(undefined);
});

const outcome = (p: Promise<unknown>) => {
  const seen: { value: unknown } = { value: "pending" };
  p.then(
    (v) => (seen.value = v ?? "stored"),
    (e) => (seen.value = e),
  );
  return seen;
};

describe("a transcript's changes with a save that gets no answer", () => {
  it("the save fails at its limit, the queue goes on, and its late landing is undone by the later text", async () => {
    const store = held_store(bridge);
    const told: StoredValues[] = [];
    on_stored(taskId, (values) => told.push(values));

    store.hold.next = true;
    const first = outcome(save_segment_texts(taskId, [{ id: "a", text: "typed" }]));
    const second = outcome(save_segment_texts(taskId, [{ id: "a", text: "typed more" }]));
    await vi.advanceTimersByTimeAsync(SAVE_LIMIT_MS);
    expect(first.value).toBeInstanceOf(CommandTimeoutError);
    expect(second.value).toBe("stored");
    expect(store.texts.get("a")).toBe("typed more");

    // The held request lands now, over the later text: the later text is put back, and the page
    // is told of nothing the store does not end with.
    store.held[0].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.texts.get("a")).toBe("typed more");
    expect(bridge.callsOf("update_transcription_segment_texts").map((c) => c.edits)).toEqual([
      [{ id: "a", text: "typed" }],
      [{ id: "a", text: "typed more" }],
      [{ id: "a", text: "typed more" }],
    ]);
    expect(told.map((v) => v.get("text:a"))).toEqual(["typed more", "typed more"]);
  });

  it("a late answer that nothing came after is taken as stored, once; a refusal changes nothing", async () => {
    const store = held_store(bridge);
    const told: StoredValues[] = [];
    on_stored(taskId, (values) => told.push(values));
    store.hold.next = true;
    const save = outcome(save_segment_texts(taskId, [{ id: "a", text: "typed" }]));
    // Another segment's change meanwhile does not touch it.
    await vi.advanceTimersByTimeAsync(SAVE_LIMIT_MS);
    expect(save.value).toBeInstanceOf(CommandTimeoutError);
    await save_segment_texts(taskId, [{ id: "b", text: "other" }]);
    store.held[0].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.texts.get("a")).toBe("typed");
    expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(2);
    expect(told.map((v) => [...v])).toEqual([[["text:b", "other"]], [["text:a", "typed"]]]);
  });

  it("a speaker renamed late is put back to the name given after it", async () => {
    const store = held_store(bridge);
    store.hold.next = true;
    const late = outcome(rename_speaker(taskId, ["a", "b"], "Ann", false));
    await vi.advanceTimersByTimeAsync(SAVE_LIMIT_MS + SAVE_LIMIT_MS);
    expect(late.value).toBeInstanceOf(CommandTimeoutError);
    await rename_speaker(taskId, ["b"], "Bo", false);
    store.held[0].release();
    await vi.advanceTimersByTimeAsync(0);
    expect([store.names.get("a"), store.names.get("b")]).toEqual(["Ann", "Bo"]);
  });

  it("a read waits for the changes queued before it, and no longer than their limit", async () => {
    const store = held_store(bridge);
    store.hold.next = true;
    void save_segment_texts(taskId, [{ id: "a", text: "typed" }]).catch(() => undefined);
    const read = outcome(after_changes(taskId, async () => "read"));
    await vi.advanceTimersByTimeAsync(SAVE_LIMIT_MS - 1);
    expect(read.value).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(read.value).toBe("read");
  });

  it("nothing of a deleted transcript is put back", async () => {
    const store = held_store(bridge);
    store.hold.next = true;
    void save_segment_texts(taskId, [{ id: "a", text: "typed" }]).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(SAVE_LIMIT_MS);
    await save_segment_texts(taskId, [{ id: "a", text: "later" }]);
    forget_transcript(taskId);
    store.held[0].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(2);
  });
});
