import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { HistoryListItem, HistoryRecord } from "../../bridge/commands";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { deferred, install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { install_fake_event_source, type FakeEventSource } from "../../test/fakeEventSource";
import { init_english } from "../../test/i18nEnglish";
import { reset_task_store_for_tests, useTaskStore } from "../tasks/taskStore";
import { format_clock_duration } from "./formatClock";
import HomeScreen from "./HomeScreen";
import { SUPPORTED_MEDIA_EXTENSIONS } from "./mediaExtensions";
import { useWindowFileDrop } from "./useWindowFileDrop";

let bridge: FakeBridge;
let stream: () => FakeEventSource;

function DropProbe() {
  const dragging = useWindowFileDrop();
  return <div data-testid="drop-probe">{dragging ? "dragging" : "idle"}</div>;
}

function renderAt(path: string) {
  const router = createMemoryRouter(
    [
      { path: "/", element: <HomeScreen /> },
      { path: "/tasks", element: <h1>tasks screen</h1> },
      { path: "/history", element: <DropProbe /> },
      { path: "/history/:id", element: <h1>detail</h1> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const card = () => screen.getByTestId("import-card");
const toast = () => useToastStore.getState().current;

beforeAll(() => init_english());
beforeEach(() => {
  set_host_for_tests("desktop");
  reset_task_store_for_tests();
  useToastStore.setState({ current: null });
  bridge = install_fake_bridge();
  bridge.on("get_speaker_diarization_enabled", () => false);
  bridge.on("get_transcription_language", () => "auto");
  bridge.on("get_default_model_languages", () => ["auto", "zh", "en"]);
  bridge.on("plugin:log|log", () => null);
  stream = install_fake_event_source();
});
afterEach(() => set_host_for_tests(undefined));

async function readyCard() {
  await waitFor(() => expect(card()).toHaveAttribute("aria-disabled", "false"));
}

describe("import card", () => {
  it("a cancelled dialog calls nothing and stays; a choice is imported and leads to the tasks", async () => {
    let picked: string[] | null = null;
    bridge.on("plugin:dialog|open", () => picked);
    bridge.on("import_media", () => null);
    const router = renderAt("/");
    await readyCard();

    fireEvent.keyDown(card(), { key: "Enter" });
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(1));
    await waitFor(() => expect(card()).toHaveTextContent("Select files or drag files and folders here"));
    expect(bridge.callsOf("import_media")).toHaveLength(0);
    expect(router.state.location.pathname).toBe("/");
    expect(bridge.callsOf("plugin:dialog|open")[0]).toEqual({
      title: "Select audio or video files to transcribe",
      multiple: true,
      filters: [{ name: "Audio and video files", extensions: [...SUPPORTED_MEDIA_EXTENSIONS] }],
    });
    expect(SUPPORTED_MEDIA_EXTENSIONS).toHaveLength(30);

    picked = ["/m/a.mp3", "/m/b.mkv"];
    fireEvent.click(card());
    await waitFor(() => expect(router.state.location.pathname).toBe("/tasks"));
    expect(bridge.callsOf("import_media")).toEqual([{ paths: ["/m/a.mp3", "/m/b.mkv"] }]);
  });

  it("a failed import shows its text as an error, never a success, and stays", async () => {
    bridge.on("plugin:dialog|open", () => ["/m/a.wav"]);
    bridge.on("import_media", () => reject({ code: "408006", message: "队列已满" }));
    const router = renderAt("/");
    await readyCard();
    fireEvent.keyDown(card(), { key: " " });
    await waitFor(() =>
      expect(toast()).toMatchObject({ kind: "error", message: "No more than 512 tasks can be queued" }),
    );
    expect(router.state.location.pathname).toBe("/");
    await waitFor(() => expect(card()).toHaveAttribute("aria-disabled", "false"));
  });

  it("language select: an unoffered stored language shows auto; an empty list hides it", async () => {
    bridge.on("get_transcription_language", () => "fr");
    renderAt("/");
    const select = await screen.findByRole("combobox", { name: "Recognition language" });
    await waitFor(() => expect(select).toBeEnabled());
    expect(select).toHaveValue("auto");
    expect(bridge.callsOf("set_transcription_language")).toHaveLength(0);

    bridge.on("get_default_model_languages", () => []);
    act(() => stream().open());
    await act(async () => stream().emit("model://state-changed", null));
    await waitFor(() => expect(screen.queryByRole("combobox", { name: "Recognition language" })).toBeNull());
    expect(screen.getByRole("combobox", { name: "Speakers" })).toBeInTheDocument();
  });

  it("the speaker select stores a bool", async () => {
    bridge.on("set_speaker_diarization_enabled", (args) => args.enabled);
    renderAt("/");
    const select = await screen.findByRole("combobox", { name: "Speakers" });
    await waitFor(() => expect(select).toBeEnabled());
    fireEvent.change(select, { target: { value: "true" } });
    await waitFor(() => expect(select).toHaveValue("true"));
    expect(bridge.callsOf("set_speaker_diarization_enabled")).toEqual([{ enabled: true }]);
  });
});

describe("window drop", () => {
  it("imports dropped files and folders from any screen; ignores empty drops and drops while busy", async () => {
    const answer = deferred<unknown>();
    bridge.on("import_media", () => answer.promise);
    const router = renderAt("/history");
    act(() => stream().open());
    await waitFor(() => expect(screen.getByTestId("drop-probe")).toHaveTextContent("idle"));
    await new Promise((r) => setTimeout(r, 0));

    act(() => stream().emit("window://drag-enter", { paths: ["/m/folder"] }));
    expect(screen.getByTestId("drop-probe")).toHaveTextContent("dragging");
    act(() => stream().emit("window://drag-drop", { paths: [] }));
    expect(screen.getByTestId("drop-probe")).toHaveTextContent("idle");
    expect(bridge.callsOf("import_media")).toHaveLength(0);

    act(() => stream().emit("window://drag-drop", { paths: ["/m/folder", "/m/c.ogg"] }));
    act(() => stream().emit("window://drag-drop", { paths: ["/m/second.wav"] }));
    await waitFor(() => expect(bridge.callsOf("import_media")).toHaveLength(1));
    await act(async () => answer.resolve(null));
    await waitFor(() => expect(router.state.location.pathname).toBe("/tasks"));
    expect(bridge.callsOf("import_media")).toEqual([{ paths: ["/m/folder", "/m/c.ogg"] }]);
  });
});

describe("recent transcriptions", () => {
  const item = (id: string, completed: number, kind: "audio" | "video" = "audio"): HistoryListItem => ({
    task_id: id,
    file_path: `/m/${id}`,
    file_name: `${id}.mp4`,
    file_kind: kind,
    file_size: 1,
    created_at_ms: 0,
    completed_at_ms: completed,
    preview: "",
  });
  const record = (id: string, segments: [string, number][]): HistoryRecord => ({
    ...item(id, 0),
    segments: segments.map(([text, end], i) => ({
      id: String(i),
      start_ms: 0,
      end_ms: end,
      speaker: null,
      speaker_name: null,
      text,
    })),
  });

  it("shows the two newest with text and duration, each failure on its own, and opens one", async () => {
    bridge.on("get_transcription_result", (args) => {
      if (args.taskId === "newest")
        return record("newest", [
          [" hello ", 1000],
          ["  ", 2000],
          ["world", 3_600_000],
        ]);
      return reject({ code: "410004", message: "gone" });
    });
    useTaskStore.getState().setHistory([item("old", 10), item("newest", 30), item("middle", 20)]);
    const router = renderAt("/");
    await waitFor(() => expect(screen.getAllByTestId("recent-item")).toHaveLength(2));
    const [first, second] = screen.getAllByTestId("recent-item");
    await waitFor(() => expect(first).toHaveTextContent("hello world"));
    expect(first).toHaveTextContent("60:00");
    expect(first).toHaveTextContent("newest.mp4");
    expect(second).toHaveTextContent("middle.mp4");
    expect(second).toHaveTextContent("Preview failed to load");
    expect(second).toHaveTextContent("--:--");

    fireEvent.click(first);
    await waitFor(() => expect(router.state.location.pathname).toBe("/history/newest"));
    expect(router.state.location.state).toEqual({ from: "/" });
  });

  it("says so when there is nothing yet", () => {
    renderAt("/");
    expect(screen.getByText("No recent transcriptions")).toBeInTheDocument();
    expect(within(document.body).queryAllByTestId("recent-item")).toHaveLength(0);
  });

  it.each<[number | null, string]>([
    [null, "--:--"],
    [0, "--:--"],
    [999, "00:00"],
    [1000, "00:01"],
    [3_600_000, "60:00"],
    [4_530_000, "75:30"],
  ])("clock duration of %s ms is %s", (ms, text) => {
    expect(format_clock_duration(ms)).toBe(text);
  });
});
