import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryListItem, HistoryRecord } from "../../bridge/commands";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { deferred, install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { useTranscriptDrafts } from "../editing/transcriptDrafts";
import { batch_export_history } from "../export/batchExport";
import { useRecentTranscriptions } from "../home/useRecentTranscriptions";
import { useTaskStore } from "../tasks/taskStore";
import HistoryScreen from "./HistoryScreen";
import { useHistoryStore } from "./historyStore";
import ResultDetailScreen from "./ResultDetailScreen";

// The page's wait for a save, short here so that a save held on its way runs out in the test.
const limits = vi.hoisted(() => ({ save: 40 }));
vi.mock("../../bridge/commandLimits", async (original) => ({
  ...(await original<typeof import("../../bridge/commandLimits")>()),
  command_limit_ms: (name: string) => (name === "update_transcription_segment_texts" ? limits.save : null),
}));

let bridge: FakeBridge;
beforeAll(() => {
  Element.prototype.scrollIntoView = vi.fn();
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
beforeEach(() => {
  set_host_for_tests("browser");
  toast.dismiss();
  bridge = install_fake_bridge();
  bridge.on("plugin:log|log", () => null);
  bridge.on("allow_source_playback", () => "/m/1.wav");
  bridge.on("check_default_model", () => ({ default_asr_model_id: "paraformer-large-zh-cn" }));
  bridge.on("list_history", () => []);
  useTranscriptDrafts.setState({ byTask: new Map(), unsaved: new Set() });
});
afterEach(() => set_host_for_tests(undefined));

let records = 0;
function record(): HistoryRecord {
  // Each case its own transcript: the queue of changes is the page's.
  records += 1;
  return {
    task_id: `s${records}`,
    file_path: "/m/1.wav",
    file_name: "Meeting.wav",
    file_kind: "audio",
    file_size: 1,
    created_at_ms: 0,
    completed_at_ms: 0,
    segments: [
      { id: "a", start_ms: 0, end_ms: 1000, speaker: 1, speaker_name: null, text: "foo one." },
      { id: "b", start_ms: 9000, end_ms: 9500, speaker: 2, speaker_name: null, text: "foo two." },
    ],
  };
}

/** A store the fake bridge reads and writes; a write may be held on its way, or refused. */
function fake_store(...all: HistoryRecord[]) {
  const byId = new Map(all.map((r) => [r.task_id, structuredClone(r)]));
  const store = { refuse: false, held: [] as ((v: unknown) => void)[], holdNext: false };
  bridge.on("get_transcription_result", ({ taskId }) => structuredClone(byId.get(taskId as string)));
  bridge.on("update_transcription_segment_texts", async ({ taskId, edits }) => {
    if (store.holdNext) {
      store.holdNext = false;
      const gate = deferred();
      store.held.push(gate.resolve);
      await gate.promise;
    }
    if (store.refuse) return reject({ code: "410900", message: "busy" });
    for (const edit of edits as { id: string; text: string }[]) {
      byId.get(taskId as string)!.segments.find((s) => s.id === edit.id)!.text = edit.text;
    }
    return null;
  });
  const texts = (taskId: string) => byId.get(taskId)!.segments.map((s) => s.text);
  return { store, texts };
}

function renderAt(path: string) {
  const router = createMemoryRouter(
    [
      { path: "/history", element: <HistoryScreen /> },
      { path: "/history/:taskId", element: <ResultDetailScreen /> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const paragraph = (i: number) => document.querySelector<HTMLElement>(`[data-group-index='${i}']`)!;
const leave = async (i: number, text: string) => {
  act(() => paragraph(i).focus());
  paragraph(i).textContent = text;
  await act(async () => paragraph(i).blur());
};
const unsavedMarks = () => document.querySelectorAll("[data-unsaved]").length;

describe("a paragraph whose text is not stored", () => {
  it("a save held on its way: the user is told at its limit, the text stays marked, the transcript opens again", async () => {
    const r = record();
    const other = { ...record(), segments: [] };
    const { store, texts } = fake_store(r, other);
    const router = renderAt(`/history/${r.task_id}`);
    await screen.findByText("foo two.");
    store.holdNext = true;
    await leave(1, "foo two, typed.");
    await waitFor(() =>
      expect(useToastStore.getState().current).toMatchObject({
        kind: "error",
        message: "The program did not answer in time",
      }),
    );
    expect(paragraph(1).textContent).toBe("foo two, typed.");
    expect(unsavedMarks()).toBe(1);
    expect(paragraph(1)).toHaveAttribute("contenteditable", "plaintext-only");

    // Away and back: the transcript loads (the held save no longer holds it), with the typed text.
    await act(() => router.navigate(`/history/${other.task_id}`));
    await screen.findByText("noContent");
    await act(() => router.navigate(`/history/${r.task_id}`));
    await screen.findByText("foo two, typed.");
    expect(unsavedMarks()).toBe(1);

    // One click on the retry stores it; the held request landing afterwards changes nothing.
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "saveAgain 00:09" })));
    await waitFor(() => expect(texts(r.task_id)).toEqual(["foo one.", "foo two, typed."]));
    await waitFor(() => expect(unsavedMarks()).toBe(0));
    await act(async () => store.held[0](undefined));
    await waitFor(() => expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(2));
    expect(texts(r.task_id)).toEqual(["foo one.", "foo two, typed."]);
    expect(paragraph(1).textContent).toBe("foo two, typed.");
    expect(unsavedMarks()).toBe(0);
  });

  it("a refused save stays marked after its message has gone, until its retry stores it", async () => {
    const r = record();
    const { store, texts } = fake_store(r);
    renderAt(`/history/${r.task_id}`);
    await screen.findByText("foo two.");
    store.refuse = true;
    await leave(0, "foo one, typed.");
    act(() => toast.dismiss());
    expect(unsavedMarks()).toBe(1);
    expect(screen.getByText("unsaved")).toBeVisible();
    // A retry that is refused again keeps the mark.
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "saveAgain 00:00" })));
    expect(unsavedMarks()).toBe(1);
    store.refuse = false;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "saveAgain 00:00" })));
    expect(texts(r.task_id)).toEqual(["foo one, typed.", "foo two."]);
    expect(unsavedMarks()).toBe(0);
    expect(screen.queryByRole("button", { name: /saveAgain/ })).toBeNull();
  });

  it("while a replace waits for the save before it, its buttons say why they are off", async () => {
    limits.save = 60_000;
    try {
      const r = record();
      const { store } = fake_store(r);
      renderAt(`/history/${r.task_id}`);
      await screen.findByText("foo two.");
      store.holdNext = true;
      await leave(1, "foo two, typed.");
      fireEvent.click(screen.getByRole("button", { name: "find" }));
      fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "foo" } });
      fireEvent.click(screen.getByRole("button", { name: "replace" }));
      fireEvent.change(screen.getByRole("textbox", { name: "replaceWith" }), { target: { value: "bar" } });
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "replaceAll" })));
      const replaceAll = screen.getByRole("button", { name: "replaceAll" });
      expect(replaceAll).toBeDisabled();
      expect(replaceAll).toHaveAccessibleDescription("savingChanges");
      expect(within(screen.getByRole("dialog", { name: "find" })).getByText("savingChanges")).toBeVisible();
      await act(async () => store.held[0](undefined));
      // Done: every match replaced, so the buttons are off for want of matches, which the counter says.
      await waitFor(() => expect(replaceAll).not.toHaveAccessibleDescription());
      expect(screen.getByText("0/0")).toBeVisible();
    } finally {
      limits.save = 40;
    }
  });
});

describe("readers of a transcript's text wait for its queued changes", () => {
  const item = (r: HistoryRecord): HistoryListItem => ({
    task_id: r.task_id,
    file_path: r.file_path,
    file_name: r.file_name,
    file_kind: "audio",
    file_size: 1,
    created_at_ms: 0,
    completed_at_ms: 1,
    preview: "",
  });

  /** Opens the transcript, leaves paragraph 0 with `text` while the save is held, and goes on. */
  async function edit_held(r: HistoryRecord, store: ReturnType<typeof fake_store>["store"], text: string) {
    limits.save = 60_000;
    renderAt(`/history/${r.task_id}`);
    await screen.findByText("foo two.");
    store.holdNext = true;
    await leave(0, text);
  }
  afterEach(() => {
    limits.save = 40;
  });

  it("the home screen's recent transcripts read after the edit", async () => {
    const r = record();
    const { store } = fake_store(r);
    await edit_held(r, store, "foo one, typed.");
    useTaskStore.setState({ history: [item(r)] });
    const reads = bridge.callsOf("get_transcription_result").length;
    const { result } = renderHook(() => useRecentTranscriptions());
    expect(bridge.callsOf("get_transcription_result")).toHaveLength(reads);
    await act(async () => store.held[0](undefined));
    await waitFor(() => expect(result.current[0].preview).toBe("foo one, typed. foo two."));
  });

  it("a batch export started right after the edit holds it", async () => {
    const r = record();
    const { store } = fake_store(r);
    await edit_held(r, store, "foo one, typed.");
    const written: string[] = [];
    bridge.on("plugin:path|join", ({ paths }) => (paths as string[]).join("/"));
    bridge.on("plugin:fs|exists", () => false);
    bridge.on("plugin:fs|write_file", ({ data }) => {
      written.push(new TextDecoder().decode(Uint8Array.from(atob(data as string), (c) => c.charCodeAt(0))));
      return null;
    });
    const exported = batch_export_history([item(r)], "/out", "Transcription result", "txt");
    await act(async () => store.held[0](undefined));
    expect((await exported).exportedIds).toEqual([r.task_id]);
    expect(written[0]).toContain("foo one, typed.");
  });

  it("deleting a transcript drops its drafts", async () => {
    const r = record();
    const { store } = fake_store(r);
    const router = renderAt(`/history/${r.task_id}`);
    await screen.findByText("foo two.");
    store.refuse = true;
    await leave(1, "foo two, typed.");
    expect(useTranscriptDrafts.getState().byTask.has(r.task_id)).toBe(true);
    bridge.on("delete_history_record", () => null);
    useTaskStore.setState({ history: [item(r)] });
    useHistoryStore.setState({ loaded: true });
    await act(() => router.navigate("/history"));
    await act(async () => fireEvent.click(await screen.findByRole("button", { name: "delete" })));
    await waitFor(() => expect(bridge.callsOf("delete_history_record")).toHaveLength(1));
    expect(useTranscriptDrafts.getState().byTask.has(r.task_id)).toBe(false);
    expect(useTranscriptDrafts.getState().unsaved.size).toBe(0);
  });
});
