import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { TranscriptionTask } from "../../bridge/commands";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { deferred, install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { init_english } from "../../test/i18nEnglish";
import TasksScreen from "./TasksScreen";
import { task_status_text } from "./taskStatus";
import { reset_task_store_for_tests, useTaskStore } from "./taskStore";
import { task } from "../../test/taskFixtures";

let bridge: FakeBridge;

function renderTasks(tasks: TranscriptionTask[]) {
  useTaskStore.getState().setActiveTasks(tasks);
  const router = createMemoryRouter([{ path: "/tasks", element: <TasksScreen /> }], { initialEntries: ["/tasks"] });
  render(<RouterProvider router={router} />);
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-task-id="${id}"]`)!;

beforeAll(() => init_english());
beforeEach(() => {
  set_host_for_tests("browser");
  reset_task_store_for_tests();
  useToastStore.setState({ current: null });
  bridge = install_fake_bridge();
});
afterEach(() => set_host_for_tests(undefined));

describe("task status text", () => {
  it.each<[string, Partial<TranscriptionTask>, string]>([
    ["queued", { status: "queued" }, "Queued"],
    ["just started", { status: "processing", stage: "preparing", progress: 1 }, "Preparing (1%)"],
    ["transcribing", { status: "processing", stage: "transcribing", progress: 42 }, "Transcribing (42%)"],
    ["loading the models", { status: "processing", stage: "loading_model", progress: 12 }, "Loading models (12%)"],
    ["finalizing", { status: "processing", stage: "finalizing", progress: 99 }, "Finalizing (99%)"],
    ["processing without a stage", { status: "processing", stage: null, progress: 7 }, "Processing (7%)"],
    [
      "failed with a known code",
      { status: "failed", error: { code: "408003", message: "任务不存在" } },
      "Task does not exist",
    ],
    [
      "failed with an unknown code",
      { status: "failed", error: { code: "409777", message: "decoder broke" } },
      "decoder broke",
    ],
    ["failed without an error", { status: "failed", error: null }, "Transcription failed"],
  ])("%s", (_name, over, text) => {
    expect(task_status_text(task("x", over))).toBe(text);
  });
});

describe("tasks screen", () => {
  it("shows the empty state without tasks", () => {
    renderTasks([]);
    expect(screen.getByText("No tasks are currently in progress")).toBeInTheDocument();
  });

  it("offers retry only for a failed task, and a second click while it runs sends nothing", async () => {
    const answer = deferred<unknown>();
    bridge.on("retry_task", () => answer.promise);
    renderTasks([task("q"), task("f", { created_at_ms: 200, status: "failed" })]);
    expect(within(row("q")).queryByRole("button", { name: "Retry task" })).toBeNull();
    expect(within(row("f")).getByRole("button", { name: "Report a problem" })).toBeInTheDocument();

    const retry = within(row("f")).getByRole("button", { name: "Retry task" });
    fireEvent.click(retry);
    fireEvent.click(retry);
    await waitFor(() => expect(retry).toBeDisabled());
    expect(within(row("f")).getByRole("button", { name: "Discard task" })).toBeDisabled();
    await act(async () => answer.resolve(null));
    await waitFor(() => expect(retry).toBeEnabled());
    expect(bridge.callsOf("retry_task")).toEqual([{ taskId: "f" }]);
    // Nothing changes locally: the retried event brings the queued task.
    expect(useTaskStore.getState().activeTasks[1].status).toBe("failed");
  });

  it("removes a discarded task, and shows the failure when the back end no longer knows it", async () => {
    bridge.on("discard_task", (args) => (args.taskId === "gone" ? reject({ code: "408003", message: "x" }) : null));
    renderTasks([task("a"), task("gone", { created_at_ms: 300, status: "processing", progress: 30 })]);
    fireEvent.click(within(row("a")).getByRole("button", { name: "Discard task" }));
    await waitFor(() => expect(row("a")).toBeNull());

    fireEvent.click(within(row("gone")).getByRole("button", { name: "Discard task" }));
    await waitFor(() =>
      expect(useToastStore.getState().current).toMatchObject({ kind: "error", message: "Task does not exist" }),
    );
    expect(useTaskStore.getState().activeTasks.map((t) => t.id)).toEqual(["gone"]);
  });
});
