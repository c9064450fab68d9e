import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryListItem, HistoryRecord } from "../../bridge/commands";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { deferred, install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import HistoryScreen, { visible_rows } from "./HistoryScreen";
import ResultDetailScreen from "./ResultDetailScreen";
import { useTaskStore } from "../tasks/taskStore";
import { useHistoryStore } from "./historyStore";
import { useTranscriptDrafts } from "../editing/transcriptDrafts";

let bridge: FakeBridge;
// jsdom lays nothing out and has no scrolling of elements into view.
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
  useTranscriptDrafts.setState({ byTask: new Map() });
});
afterEach(() => set_host_for_tests(undefined));

// The screen's list as the task store holds it, already loaded.
function show_history(history: HistoryListItem[]): void {
  useTaskStore.setState({ history });
  useHistoryStore.setState({ loaded: true });
}

function item(i: number, name = `Talk ${i}.wav`): HistoryListItem {
  return {
    task_id: `t${i}`,
    file_path: `/m/${i}.wav`,
    file_name: name,
    file_kind: "audio",
    file_size: 1,
    created_at_ms: 0,
    completed_at_ms: 1_700_000_000_000 - i,
    preview: "",
  };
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

const toastNow = () => useToastStore.getState().current;
const rowNames = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((r) => r.getAttribute("data-task-id"));

describe("history list", () => {
  it.each([
    // [scroll top, view height, rows] → drawn rows
    [0, 440, 100, [0, 18]],
    [4400, 440, 100, [92, 100]],
    [2200, 440, 100, [42, 68]],
    [0, 440, 5, [0, 5]],
  ])("draws only rows near the view (top %i, height %i, %i rows)", (top, height, count, drawn) => {
    expect(visible_rows({ top, height }, count)).toEqual(drawn);
  });

  // The first screen of the file pays for loading the screen's modules into jsdom: a roomy limit.
  it("pages 250 records into three pages and takes a typed page number", () => {
    show_history(Array.from({ length: 250 }, (_, i) => item(i)));
    renderAt("/history");
    // Only the rows near the view are drawn; the first drawn row tells the page.
    expect(rowNames()[0]).toBe("t0");
    expect(rowNames().length).toBeLessThan(100);
    const field = document.querySelector("input[aria-label=pageNumber]")!;
    expect(screen.getByText("/ 3")).toBeInTheDocument();
    for (const [typed, page, first] of [
      ["7", "3", "t200"],
      ["0", "3", "t200"],
      ["x", "3", "t200"],
      ["2", "2", "t100"],
    ] as const) {
      fireEvent.focus(field);
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.blur(field);
      expect(field).toHaveValue(page);
      expect(rowNames()[0]).toBe(first);
    }
    expect(document.querySelector("button[aria-label=nextPage]")).toBeEnabled();
  }, 20_000);

  it("shows what the task sync reloads after a completed task, on the list the home screen reads", () => {
    show_history([item(1)]);
    renderAt("/history");
    expect(rowNames()).toEqual(["t1"]);
    act(() => useTaskStore.getState().setHistory([item(2), item(1)]));
    expect(rowNames()).toEqual(["t2", "t1"]);
    expect(bridge.callsOf("list_history")).toEqual([]);
  });

  it("searches in the back end; a pending query keeps the previous matches; a failure shows none", async () => {
    show_history([item(1, "Alpha.wav"), item(2, "Beta.wav"), item(3, "Gamma.wav")]);
    const answers: Record<string, string[]> = { alp: ["t1"], bet: ["t2", "t3"] };
    bridge.on("search_history", ({ query }) =>
      query === "boom" ? reject({ code: "410900", message: "db" }) : (answers[query as string] ?? []),
    );
    renderAt("/history");
    const search = screen.getByRole("searchbox", { name: "searchHistory" });
    fireEvent.change(search, { target: { value: " alp " } });
    await waitFor(() => expect(rowNames()).toEqual(["t1"]));
    expect(bridge.callsOf("search_history")).toEqual([{ query: "alp" }]);

    fireEvent.change(search, { target: { value: "bet" } });
    expect(rowNames()).toEqual(["t1"]);
    expect(screen.getByRole("checkbox", { name: "selectRecord" })).toBeDisabled();
    await waitFor(() => expect(rowNames()).toEqual(["t2", "t3"]));

    // A record hidden by a newer answer is neither counted nor acted on.
    fireEvent.click(screen.getAllByRole("checkbox", { name: "selectRecord" })[1]);
    expect(screen.getByText("selectedCount")).toBeInTheDocument();
    answers.bet = ["t2"];
    act(() => useTaskStore.getState().renameHistoryRecord("t1", "Alpha 2.wav"));
    await waitFor(() => expect(rowNames()).toEqual(["t2"]));
    expect(screen.queryByText("selectedCount")).toBeNull();

    fireEvent.change(search, { target: { value: "boom" } });
    await waitFor(() => expect(screen.getByText("noSearchResults")).toBeInTheDocument());
    expect(toastNow()).toMatchObject({ kind: "error", message: "db" });
    fireEvent.change(search, { target: { value: "" } });
    expect(rowNames()).toEqual(["t1", "t2", "t3"]);
  });

  it("deletes a selection one by one and reports a partial failure; a lone success is silent", async () => {
    show_history([item(1), item(2), item(3), item(4)]);
    bridge.on("delete_history_record", ({ taskId }) =>
      taskId === "t2" ? reject({ code: "410900", message: "db" }) : null,
    );
    renderAt("/history");
    for (const n of [0, 1, 2]) fireEvent.click(screen.getAllByRole("checkbox", { name: "selectRecord" })[n]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "batchDelete" })));
    await waitFor(() => expect(toastNow()?.kind).toBe("error"));
    expect(toastNow()?.message).toBe("batchDeletePartial");
    expect(bridge.callsOf("delete_history_record").map((a) => a.taskId)).toEqual(["t1", "t2", "t3"]);
    expect(rowNames()).toEqual(["t2", "t4"]);
    expect(screen.getAllByRole("checkbox", { name: "selectRecord" })[0]).toBeChecked();

    toast.dismiss();
    fireEvent.click(screen.getAllByRole("checkbox", { name: "selectRecord" })[0]);
    await act(async () =>
      fireEvent.click(within(screen.getAllByRole("row")[2]).getByRole("button", { name: "delete" })),
    );
    await waitFor(() => expect(rowNames()).toEqual(["t2"]));
    expect(toastNow()).toBeNull();
  });

  it("batch export: records without content or failing stay selected under a partial toast", async () => {
    show_history([item(1), item(2), item(3)]);
    const segments = (text: string) => [{ id: "s", start_ms: 0, end_ms: 1, speaker: null, speaker_name: null, text }];
    bridge.on("get_transcription_result", ({ taskId }) =>
      taskId === "t3" ? reject({ code: "410004" }) : { segments: segments(taskId === "t1" ? "hello" : " ") },
    );
    bridge.on("plugin:dialog|open", () => "/out");
    bridge.on("plugin:path|join", ({ paths }) => (paths as string[]).join("/"));
    bridge.on("plugin:fs|exists", () => false);
    bridge.on("plugin:fs|write_file", () => null);
    renderAt("/history");
    fireEvent.click(screen.getByRole("checkbox", { name: "selectAll" }));
    fireEvent.click(screen.getByRole("button", { name: "batchExport" }));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "history:txtFilter" })));
    await waitFor(() => expect(toastNow()?.message).toBe("batchExportPartial"));
    expect(bridge.callsOf("plugin:fs|write_file")).toMatchObject([{ path: "/out/Talk 1.txt", createNew: true }]);
    const boxes = screen.getAllByRole("checkbox", { name: "selectRecord" });
    expect(boxes.map((b) => (b as HTMLInputElement).checked)).toEqual([false, true, true]);
  });

  it("renames: blanks refused locally, same name sends nothing, a refusal keeps the editor", async () => {
    show_history([item(1, "Old.wav")]);
    bridge.on("rename_history_record", ({ fileName }) =>
      (fileName as string).length > 255 ? reject({ code: "410002" }) : null,
    );
    renderAt("/history");
    const field = () => screen.getByRole("textbox", { name: "rename" }) as HTMLInputElement;
    const rename = async (text: string) => {
      fireEvent.click(screen.getByRole("button", { name: "rename" }));
      fireEvent.change(field(), { target: { value: text } });
      await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    };
    await rename("   ");
    expect(toastNow()?.message).toBe("fileNameEmpty");
    expect(field()).toHaveFocus();
    fireEvent.keyDown(field(), { key: "Escape" });
    await rename("  Old.wav ");
    expect(bridge.callsOf("rename_history_record")).toEqual([]);
    // After a refusal the field has the focus again, so its keys work: Escape closes the editor.
    await rename("x".repeat(256));
    expect(field()).toHaveFocus();
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "rename" })).toBeNull();
    // Closed by Escape or by a save, the editor hands the focus back to the row's rename button.
    expect(screen.getByRole("button", { name: "rename" })).toHaveFocus();
    await rename("x".repeat(256));
    fireEvent.change(field(), { target: { value: " New " } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    expect(useTaskStore.getState().history[0].file_name).toBe("New");
    expect(screen.queryByRole("textbox", { name: "rename" })).toBeNull();
    expect(screen.getByRole("button", { name: "rename" })).toHaveFocus();
  });

  it("after a refusal, leaving the editor closes it with the stored name, without sending the name again", async () => {
    show_history([item(1, "Old.wav")]);
    bridge.on("rename_history_record", ({ fileName }) =>
      /[/:]/.test(fileName as string) ? reject({ code: "410003" }) : null,
    );
    renderAt("/history");
    const field = () => screen.getByRole("textbox", { name: "rename" }) as HTMLInputElement;
    const open = () => fireEvent.click(screen.getByRole("button", { name: "rename" }));
    const leave = () => act(async () => screen.getByRole("searchbox").focus());
    for (const refused of ["ok/", "   "]) {
      toast.dismiss();
      open();
      // Opening selects the whole name, so that typing replaces it.
      expect([field().selectionStart, field().selectionEnd]).toEqual([0, "Old.wav".length]);
      fireEvent.change(field(), { target: { value: refused } });
      field().setSelectionRange(0, refused.length);
      await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
      expect(toastNow()?.kind).toBe("error");
      // Back in the field without the whole name selected: Backspace takes out one character.
      expect(field()).toHaveFocus();
      expect(field().selectionStart).toBe(field().selectionEnd);
      toast.dismiss();
      await leave();
      expect(screen.queryByRole("textbox", { name: "rename" })).toBeNull();
      expect(toastNow()).toBeNull();
      expect(screen.getByRole("searchbox")).toHaveFocus();
    }
    expect(bridge.callsOf("rename_history_record")).toEqual([{ taskId: "t1", fileName: "ok/" }]);
    expect(useTaskStore.getState().history[0].file_name).toBe("Old.wav");

    // A name first refused on leaving leaves the focus where the user put it; leaving again with
    // the same name closes the editor, and a corrected name is still saved on leaving.
    open();
    fireEvent.change(field(), { target: { value: "a:b" } });
    await leave();
    expect(toastNow()?.kind).toBe("error");
    expect(screen.getByRole("searchbox")).toHaveFocus();
    act(() => field().focus());
    fireEvent.change(field(), { target: { value: "a b" } });
    await leave();
    expect(useTaskStore.getState().history[0].file_name).toBe("a b");
    expect(screen.queryByRole("textbox", { name: "rename" })).toBeNull();
    expect(bridge.callsOf("rename_history_record").map((c) => c.fileName)).toEqual(["ok/", "a:b", "a b"]);
  });
});

describe("transcript view", () => {
  const record = (): HistoryRecord => ({
    task_id: "t1",
    file_path: "/m/1.wav",
    file_name: "Meeting.wav",
    file_kind: "audio",
    file_size: 1,
    created_at_ms: 0,
    completed_at_ms: 0,
    segments: [
      { id: "a", start_ms: 0, end_ms: 1000, speaker: 1, speaker_name: null, text: "foo one." },
      { id: "b", start_ms: 9000, end_ms: 9500, speaker: 2, speaker_name: null, text: "foo two." },
      { id: "c", start_ms: 20000, end_ms: 21000, speaker: 1, speaker_name: null, text: "foo three." },
    ],
  });

  beforeEach(() => {
    bridge.on("allow_source_playback", () => "/m/1.wav");
    bridge.on("check_default_model", () => ({ default_asr_model_id: "paraformer-large-zh-cn" }));
    bridge.on("list_history", () => []);
  });

  it("shows labelled paragraphs, renames a whole speaker and follows replacements", async () => {
    const stored = record();
    bridge.on("get_transcription_result", () => stored);
    bridge.on("rename_transcription_speaker", ({ segmentIds, applyToAll }) => (applyToAll ? ["a", "c"] : segmentIds));
    bridge.on("update_transcription_segment_texts", () => null);
    renderAt("/history/t1");
    const paragraphs = async () => {
      await screen.findAllByText(/foo/);
      return [...document.querySelectorAll("[data-group-index]")].map((p) => p.textContent);
    };
    expect(await paragraphs()).toEqual(["foo one.", "foo two.", "foo three."]);
    expect(screen.getAllByRole("button", { name: "renameSpeakerLabel" })).toHaveLength(3);

    fireEvent.click(screen.getAllByRole("button", { name: "renameSpeakerLabel" })[0]);
    fireEvent.change(screen.getByRole("textbox", { name: "speakerName" }), { target: { value: " Ann " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "confirmSpeakerRename" })));
    expect(bridge.callsOf("rename_transcription_speaker")).toEqual([
      { taskId: "t1", segmentIds: ["a"], name: "Ann", applyToAll: true },
    ]);
    expect(screen.getAllByText("Ann")).toHaveLength(2);

    // Replace one match by a text holding the query: the counter moves past what it created.
    fireEvent.click(screen.getByRole("button", { name: "find" }));
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "foo" } });
    fireEvent.click(screen.getByRole("button", { name: "nextMatch" }));
    expect(screen.getByText("2/3")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "replace" }));
    fireEvent.change(screen.getByRole("textbox", { name: "replaceWith" }), { target: { value: "foofoo" } });
    // The first "replace" button toggles the replace row, the second replaces.
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "replace" })[1]));
    expect(bridge.callsOf("update_transcription_segment_texts")).toEqual([
      { taskId: "t1", edits: [{ id: "b", text: "foofoo two." }] },
    ]);
    expect(screen.getByText("4/4")).toBeInTheDocument();
    expect(document.querySelector("mark[data-current-match]")?.closest("[data-group-index]")).toHaveAttribute(
      "data-group-index",
      "2",
    );
  });

  it("edits paragraphs in place and plays from a paragraph's clock", async () => {
    bridge.on("get_transcription_result", () => record());
    let fail = true;
    bridge.on("update_transcription_segment_texts", () => (fail ? reject({ code: "410004", message: "gone" }) : null));
    renderAt("/history/t1");
    await screen.findByText("foo three.");
    const paragraph = (i: number) => document.querySelector<HTMLElement>(`[data-group-index='${i}']`)!;
    // Types by replacing the element's text, as the browser does, then presses a key.
    const type_and_press = async (i: number, text: string, key: string) => {
      act(() => paragraph(i).focus());
      paragraph(i).textContent = text;
      await act(async () => fireEvent.keyDown(paragraph(i), { key }));
    };

    // A failed save keeps the typed text, also while find marks the stored text around it.
    await type_and_press(1, "kept two.", "Enter");
    expect(useToastStore.getState().current).toMatchObject({ kind: "error" });
    expect(document.activeElement).not.toBe(paragraph(1));
    fireEvent.click(screen.getByRole("button", { name: "find" }));
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "foo" } });
    await waitFor(() => expect(document.querySelectorAll("mark")).toHaveLength(2));
    expect(paragraph(1).innerHTML).toBe("kept two.");

    // Another try saves it, and the paragraph is drawn again from the saved text with its marks.
    fail = false;
    act(() => paragraph(1).focus());
    await act(async () => paragraph(1).blur());
    expect(bridge.callsOf("update_transcription_segment_texts")).toEqual([
      { taskId: "t1", edits: [{ id: "b", text: "kept two." }] },
      { taskId: "t1", edits: [{ id: "b", text: "kept two." }] },
    ]);
    expect(paragraph(1).textContent).toBe("kept two.");
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "two" } });
    await waitFor(() => expect(paragraph(1).querySelector("mark")).toHaveTextContent("two"));

    // Escape drops the typing; an unchanged text sends nothing.
    await type_and_press(0, "dropped", "Escape");
    expect(paragraph(0).textContent).toBe("foo one.");
    await type_and_press(2, "foo three.", "Enter");
    expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(2);

    const audio = document.querySelector("audio")!;
    await waitFor(() => expect(audio).toHaveAttribute("src"));
    const play = vi.spyOn(audio, "play").mockResolvedValue(undefined);
    const seeks: number[] = [];
    Object.defineProperty(audio, "currentTime", { configurable: true, get: () => 0, set: (s) => seeks.push(s) });
    fireEvent.click(screen.getByRole("button", { name: "playFromHere 00:20" }));
    expect(seeks).toEqual([20]);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("a failed save and a replace-all: what a paragraph shows follows them, and neither undoes the other", async () => {
    const stored = record();
    bridge.on("get_transcription_result", () => stored);
    let fail = true;
    bridge.on("update_transcription_segment_texts", ({ edits }) => {
      if (fail) return reject({ code: "410004" });
      for (const edit of edits as { id: string; text: string }[]) {
        stored.segments.find((s) => s.id === edit.id)!.text = edit.text;
      }
      return null;
    });
    const storedTexts = () => stored.segments.map((s) => s.text);
    renderAt("/history/t1");
    await screen.findByText("foo three.");
    const paragraph = (i: number) => document.querySelector<HTMLElement>(`[data-group-index='${i}']`)!;
    const leave = async (i: number, text?: string) => {
      act(() => paragraph(i).focus());
      if (text !== undefined) paragraph(i).textContent = text;
      await act(async () => paragraph(i).blur());
    };

    // The failed save keeps the typed text, and find marks it as it is shown.
    await leave(1, "foo two, typed.");
    expect(toastNow()?.kind).toBe("error");
    fireEvent.click(screen.getByRole("button", { name: "find" }));
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "typed" } });
    await waitFor(() => expect(paragraph(1).querySelector("mark")).toHaveTextContent("typed"));
    expect(paragraph(1).textContent).toBe("foo two, typed.");

    // Replace all saves the replacements with the typed text; leaving the paragraph sends nothing more.
    fail = false;
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "foo" } });
    fireEvent.click(screen.getByRole("button", { name: "replace" }));
    fireEvent.change(screen.getByRole("textbox", { name: "replaceWith" }), { target: { value: "bar" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "replaceAll" })));
    expect(storedTexts()).toEqual(["bar one.", "bar two, typed.", "bar three."]);
    expect(paragraph(1).textContent).toBe("bar two, typed.");
    expect(document.querySelectorAll("mark")).toHaveLength(0);
    const calls = bridge.callsOf("update_transcription_segment_texts").length;
    await leave(1);
    expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(calls);
    expect(storedTexts()).toEqual(["bar one.", "bar two, typed.", "bar three."]);

    // A typed change that removed the match keeps it out of the replace, and leaving saves it.
    fail = true;
    await leave(2, "baz three.");
    fail = false;
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "bar" } });
    fireEvent.change(screen.getByRole("textbox", { name: "replaceWith" }), { target: { value: "qux" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "replaceAll" })));
    expect(storedTexts()).toEqual(["qux one.", "qux two, typed.", "bar three."]);
    expect(paragraph(2).textContent).toBe("baz three.");
    await leave(2);
    expect(storedTexts()).toEqual(["qux one.", "qux two, typed.", "baz three."]);
  });

  /** A store of records that the fake bridge reads and edits; a save may be held on its way. */
  function fake_store(...records: HistoryRecord[]) {
    const byId = new Map(records.map((r) => [r.task_id, structuredClone(r)]));
    const store = { fail: false, hold: null as Promise<unknown> | null };
    bridge.on("get_transcription_result", ({ taskId }) => structuredClone(byId.get(taskId as string)));
    bridge.on("update_transcription_segment_texts", async ({ taskId, edits }) => {
      const held = store.hold;
      store.hold = null;
      if (held) await held;
      if (store.fail) return reject({ code: "410900", message: "busy" });
      for (const edit of edits as { id: string; text: string }[]) {
        byId.get(taskId as string)!.segments.find((s) => s.id === edit.id)!.text = edit.text;
      }
      return null;
    });
    const texts = (taskId = "t1") => byId.get(taskId)!.segments.map((s) => s.text);
    return { store, texts };
  }
  const paragraph = (i: number) => document.querySelector<HTMLElement>(`[data-group-index='${i}']`)!;
  const shownTexts = () => [...document.querySelectorAll("[data-group-index]")].map((p) => p.textContent);
  /** Focuses a paragraph, types `text` over it as the browser does, and leaves it. */
  const leave = async (i: number, text?: string) => {
    act(() => paragraph(i).focus());
    if (text !== undefined) paragraph(i).textContent = text;
    await act(async () => paragraph(i).blur());
  };
  const find_and_replace_all = async (query: string, replacement: string) => {
    if (!screen.queryByRole("textbox", { name: "find" })) fireEvent.click(screen.getByRole("button", { name: "find" }));
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: query } });
    if (!screen.queryByRole("textbox", { name: "replaceWith" })) {
      fireEvent.click(screen.getByRole("button", { name: "replace" }));
    }
    fireEvent.change(screen.getByRole("textbox", { name: "replaceWith" }), { target: { value: replacement } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "replaceAll" })));
  };

  it("a replace-all made while a paragraph save is on its way is sent after it, so neither undoes the other", async () => {
    const { store, texts } = fake_store(record());
    renderAt("/history/t1");
    await screen.findByText("foo three.");
    const gate = deferred();
    store.hold = gate.promise;
    await leave(1, "foo two, typed.");
    await find_and_replace_all("foo", "bar");
    // The replace waits for the save's answer.
    expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(1);
    await act(async () => gate.resolve(undefined));
    await waitFor(() => expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(2));
    await waitFor(() => expect(texts()).toEqual(["bar one.", "bar two, typed.", "bar three."]));
    await waitFor(() => expect(shownTexts()).toEqual(texts()));
  });

  // Three paragraphs, the first and the last of one voice: emptying the middle one merges them.
  const mergeable = (): HistoryRecord => ({
    ...record(),
    segments: [
      { id: "a", start_ms: 0, end_ms: 1000, speaker: 1, speaker_name: null, text: "alpha one" },
      { id: "b", start_ms: 1500, end_ms: 2500, speaker: 2, speaker_name: null, text: "beta two" },
      { id: "c", start_ms: 3000, end_ms: 4000, speaker: 1, speaker_name: null, text: "gamma three" },
    ],
  });

  it.each([
    // [paragraph holding the draft, typed text] → the merged paragraph shown
    [0, "alpha one typed", "alpha one typed gamma three"],
    [2, "typed gamma three", "alpha one typed gamma three"],
    [2, "gamma three typed", "alpha one gamma three typed"],
  ])(
    "a draft in paragraph %i (%j) stays shown, found and saved when its paragraph merges",
    async (i, typed, merged) => {
      const { store, texts } = fake_store(mergeable());
      renderAt("/history/t1");
      await screen.findByText("gamma three");
      store.fail = true;
      await leave(i, typed);
      expect(toastNow()?.kind).toBe("error");
      store.fail = false;
      await leave(1, "");
      expect(texts()).toEqual(["alpha one", "", "gamma three"]);
      expect(shownTexts()).toEqual([merged]);
      fireEvent.click(screen.getByRole("button", { name: "find" }));
      fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "typed" } });
      expect(screen.getByText("1/1")).toBeInTheDocument();
      // Leaving the merged paragraph tries the save again.
      await leave(0);
      expect(bridge.callsOf("update_transcription_segment_texts")).toHaveLength(3);
      expect(
        texts()
          .filter((t) => t !== "")
          .join(" "),
      ).toBe(merged);
      expect(shownTexts()).toEqual([merged]);
    },
  );

  it("a draft is there again when the user comes back to its transcript; a save on its way is shown once stored", async () => {
    const other = { ...record(), task_id: "t2", file_name: "Other.wav", segments: [] };
    const { store, texts } = fake_store(record(), other);
    const router = renderAt("/history/t1");
    await screen.findByText("foo three.");
    store.fail = true;
    await leave(1, "foo two, typed.");
    store.fail = false;
    const gate = deferred();
    store.hold = gate.promise;
    await leave(2, "foo three, held.");

    await act(() => router.navigate("/history/t2"));
    await screen.findByText("noContent");
    await act(() => router.navigate("/history/t1"));
    // The transcript is read once the save on its way answered.
    expect(bridge.callsOf("get_transcription_result")).toHaveLength(2);
    await act(async () => gate.resolve(undefined));
    await screen.findByText("foo three, held.");
    expect(texts()).toEqual(["foo one.", "foo two.", "foo three, held."]);
    expect(shownTexts()).toEqual(["foo one.", "foo two, typed.", "foo three, held."]);
    await leave(1);
    expect(texts()).toEqual(["foo one.", "foo two, typed.", "foo three, held."]);
  });

  it("Ctrl+F seeds the query from the selection and starts at the match after it", async () => {
    bridge.on("get_transcription_result", () => record());
    renderAt("/history/t1");
    await screen.findByText("foo three.");
    // Select the "foo" of the second paragraph.
    const text = document.querySelector("[data-group-index='1']")!.firstChild!;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, 3);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    expect(screen.getByRole("textbox", { name: "find" })).toHaveValue("foo");
    expect(screen.getByText("2/3")).toBeInTheDocument();
    // A selection holding a line feed keeps the previous query.
    fireEvent.change(screen.getByRole("textbox", { name: "find" }), { target: { value: "two" } });
    range.setStart(document.querySelector("[data-group-index='0']")!.firstChild!, 0);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    vi.spyOn(window.getSelection()!, "toString").mockReturnValue("foo one.\nfoo");
    fireEvent.keyDown(window, { key: "F", metaKey: true });
    expect(screen.getByRole("textbox", { name: "find" })).toHaveValue("two");
  });

  it("draws a long transcript to its last paragraph and marks the one playing", async () => {
    const segments = Array.from({ length: 400 }, (_, i) => ({
      id: `s${i}`,
      start_ms: i * 2000,
      end_ms: i * 2000 + 1500,
      // Alternating voices: one paragraph per segment.
      speaker: 1 + (i % 2),
      speaker_name: null,
      text: `Line ${i}.`,
    }));
    bridge.on("get_transcription_result", () => ({ ...record(), segments }));
    renderAt("/history/t1");
    const list = await waitFor(() => {
      const drawn = document.querySelector("[data-transcript-list][data-all-drawn]");
      expect(drawn).not.toBeNull();
      return drawn!;
    });
    expect(list.querySelectorAll("[data-group-index]")).toHaveLength(400);
    expect(list.querySelector("[data-group-index='399']")).toHaveTextContent("Line 399.");

    const audio = document.querySelector("audio")!;
    for (const [seconds, playing] of [
      [701, 350],
      [701.9, 350],
      [0.5, 0],
    ]) {
      Object.defineProperty(audio, "currentTime", { configurable: true, value: seconds });
      fireEvent.timeUpdate(audio);
      expect([...list.querySelectorAll("[data-current]")].map((p) => p.getAttribute("data-paragraph"))).toEqual([
        String(playing),
      ]);
    }
  });

  it("the model hint reads the history list already loaded", async () => {
    show_history([item(1)]);
    bridge.on("get_transcription_result", () => record());
    renderAt("/history/t1");
    await screen.findByText("foo one.");
    await waitFor(() => expect(bridge.callsOf("check_default_model")).toHaveLength(1));
    expect(bridge.callsOf("list_history")).toEqual([]);
  });

  it("a failed load shows the error with a retry", async () => {
    let fail = true;
    bridge.on("get_transcription_result", () => (fail ? reject({ code: "410004", message: "gone" }) : record()));
    renderAt("/history/t1");
    expect(await screen.findByRole("alert")).toHaveTextContent("gone");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "retry" }));
    expect(await screen.findByText("foo one.")).toBeInTheDocument();
  });
});
