import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import type { HistoryListItem, TranscriptionTask } from "../../bridge/commands";
import { task } from "../../test/taskFixtures";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { deferred, install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { install_fake_event_source, type FakeEventSource } from "../../test/fakeEventSource";
import { init_english } from "../../test/i18nEnglish";
import { merge_answer, start_task_event_sync } from "./taskEventSync";
import { reset_task_store_for_tests, upsert_sorted, useTaskStore } from "./taskStore";

const historyItem = (id: string, completed: number): HistoryListItem => ({
  task_id: id,
  file_path: `/media/${id}.wav`,
  file_name: `${id}.wav`,
  file_kind: "audio",
  file_size: 1,
  created_at_ms: 1,
  completed_at_ms: completed,
  preview: "",
});

let bridge: FakeBridge;
let stream: () => FakeEventSource;
let stop: (() => void) | null = null;
const ids = () => useTaskStore.getState().activeTasks.map((t) => t.id);
const TASK_EVENT = "transcription://task-event";

async function started() {
  stop = start_task_event_sync();
  stream().open();
  // Both subscriptions hold once the stream has opened.
  await Promise.resolve();
}

beforeAll(() => init_english());
beforeEach(() => {
  set_host_for_tests("browser");
  reset_task_store_for_tests();
  useToastStore.setState({ current: null });
  bridge = install_fake_bridge();
  bridge.on("plugin:log|log", () => null);
  stream = install_fake_event_source();
});
afterEach(() => {
  stop?.();
  stop = null;
  set_host_for_tests(undefined);
});

describe("task store", () => {
  it("keeps tasks ordered by creation, ties in submission order, whatever events change them", () => {
    // Files imported together share the millisecond: the first one starts running and must stay first.
    let list = [task("a", { created_at_ms: 5 }), task("b", { created_at_ms: 5 }), task("c", { created_at_ms: 9 })];
    list = upsert_sorted(list, task("a", { created_at_ms: 5, status: "processing" }));
    expect(list.map((t) => t.id)).toEqual(["a", "b", "c"]);
    list = upsert_sorted(list, task("d", { created_at_ms: 5 }));
    list = upsert_sorted(list, task("z", { created_at_ms: 1 }));
    list = upsert_sorted(list, task("e", { created_at_ms: 12 }));
    expect(list.map((t) => t.id)).toEqual(["z", "a", "b", "d", "c", "e"]);
    expect(list[1].status).toBe("processing");
  });

  it("a list answer keeps the back end's order of equal times; touched tasks keep their place", () => {
    const answer = [
      task("q1", { created_at_ms: 7 }),
      task("q2", { created_at_ms: 7 }),
      task("q3", { created_at_ms: 7 }),
    ];
    const current = [task("q1", { created_at_ms: 7, status: "processing" }), task("n", { created_at_ms: 7 })];
    const merged = merge_answer(answer, current, new Set(["q1", "n", "q3"]));
    // q3 was touched and is gone from the page (completed): it stays gone; n is new: after the rest.
    expect(merged.map((t) => t.id)).toEqual(["q1", "q2", "n"]);
    expect(merged[0].status).toBe("processing");
  });
});

describe("task event sync", () => {
  it("applies events in order: upsert, progress, completion reloads the history", async () => {
    bridge.on("list_active_tasks", () => []);
    let historyCalls = 0;
    bridge.on("list_history", () => (++historyCalls === 1 ? [] : [historyItem("t1", 50)]));
    await started();
    await waitFor(() => expect(bridge.callsOf("list_active_tasks")).toHaveLength(1));

    stream().emit(TASK_EVENT, { type: "progress", task: task("t2", { created_at_ms: 200, status: "processing" }) });
    stream().emit(TASK_EVENT, { type: "submitted", task: task("t1", { created_at_ms: 100 }) });
    stream().emit(TASK_EVENT, {
      type: "started",
      task: task("t1", { status: "processing", stage: "preparing", progress: 1 }),
    });
    stream().emit(TASK_EVENT, { type: "something-new", task_id: "t1" });
    expect(ids()).toEqual(["t1", "t2"]);
    expect(useTaskStore.getState().activeTasks[0].stage).toBe("preparing");

    stream().emit(TASK_EVENT, { type: "completed", task_id: "t1" });
    stream().emit(TASK_EVENT, { type: "discarded", task_id: "t2" });
    expect(ids()).toEqual([]);
    await waitFor(() => expect(useTaskStore.getState().history.map((h) => h.task_id)).toEqual(["t1"]));
  });

  it("a list answer older than the events neither moves progress back nor revives a finished task", async () => {
    const answer = deferred<TranscriptionTask[]>();
    bridge.on("list_active_tasks", () => answer.promise);
    bridge.on("list_history", () => []);
    await started();
    await waitFor(() => expect(bridge.callsOf("list_active_tasks")).toHaveLength(1));

    stream().emit(TASK_EVENT, { type: "progress", task: task("run", { status: "processing", progress: 60 }) });
    stream().emit(TASK_EVENT, { type: "completed", task_id: "done" });
    // The answer was read before those events: "run" at 40 %, "done" still processing.
    answer.resolve([
      task("done", { created_at_ms: 50, status: "processing", progress: 90 }),
      task("run", { status: "processing", progress: 40 }),
      task("other", { created_at_ms: 300 }),
    ]);
    await waitFor(() => expect(ids()).toEqual(["run", "other"]));
    expect(useTaskStore.getState().activeTasks[0].progress).toBe(60);
  });

  it("reloads both lists when the event stream comes back, keeping only the newest answer", async () => {
    const answers = [deferred<TranscriptionTask[]>(), deferred<TranscriptionTask[]>()];
    let n = 0;
    bridge.on("list_active_tasks", () => answers[n++]?.promise ?? []);
    bridge.on("list_history", () => []);
    await started();
    await waitFor(() => expect(bridge.callsOf("list_active_tasks")).toHaveLength(1));

    // Events sent while the connection was down are lost; the reload catches up.
    stream().drop();
    stream().open();
    await waitFor(() => expect(bridge.callsOf("list_active_tasks")).toHaveLength(2));
    expect(bridge.callsOf("list_history")).toHaveLength(2);

    answers[1].resolve([task("fresh", { status: "failed", error: { code: "409001", message: "x" } })]);
    await waitFor(() => expect(ids()).toEqual(["fresh"]));
    answers[0].resolve([task("stale")]);
    await new Promise((r) => setTimeout(r, 0));
    await waitFor(() => expect(ids()).toEqual(["fresh"]));
  });

  it("shows the GPU fallback as an error toast and only logs failed loads", async () => {
    bridge.on("list_active_tasks", () => reject({ code: "400900", message: "db down" }));
    bridge.on("list_history", () => reject({ code: "410900", message: "store" }));
    await started();
    await waitFor(() => expect(bridge.callsOf("plugin:log|log")).toHaveLength(2));
    expect(bridge.callsOf("plugin:log|log").map((c) => c.message)).toEqual(
      expect.arrayContaining([
        "[task][ui] active_tasks_load_failed error=db_down",
        "[history][ui] history_load_failed error=store",
      ]),
    );
    expect(useToastStore.getState().current).toBeNull();

    stream().emit("transcription://gpu-fallback", null);
    expect(useToastStore.getState().current).toMatchObject({
      kind: "error",
      message: expect.stringMatching(/^Graphics driver problem detected/),
    });
  });

  it("drops everything that arrives after it stopped", async () => {
    const answer = deferred<TranscriptionTask[]>();
    bridge.on("list_active_tasks", () => answer.promise);
    bridge.on("list_history", () => []);
    await started();
    stop?.();
    stop = null;
    answer.resolve([task("late")]);
    stream().emit(TASK_EVENT, { type: "submitted", task: task("late2") });
    await new Promise((r) => setTimeout(r, 0));
    expect(ids()).toEqual([]);
  });
});
