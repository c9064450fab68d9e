import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import en from "../../i18n/locales/en";
import { init_english } from "../../test/i18nEnglish";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { install_fake_events } from "../../test/fakeEvents";
import { useLiveRecordingStore } from "../recording/liveRecordingStore";
import { useTaskStore } from "../tasks/taskStore";
import { useUpdateBlockers } from "./blockers";
import { ReleaseNotes, UpdateDialog } from "./UpdateDialog";
import { progress_of, update_error_text, useUpdateStore } from "./updateStore";

let bridge: FakeBridge;
const initial = useUpdateStore.getState();
const followsTheRecordingStore = useUpdateBlockers.getState().recordingActive;
const OFFER = { rid: 7, currentVersion: "0.4.4", version: "0.4.5", date: null, body: "Notes", rawJson: {} };

beforeAll(() => init_english());
beforeEach(() => {
  set_host_for_tests("browser");
  useUpdateStore.setState(initial, true);
  useUpdateBlockers.setState({ activeTaskCount: 0, recordingActive: () => false });
  useToastStore.setState({ current: null });
  install_fake_events();
  bridge = install_fake_bridge();
  bridge.on("get_software_update_settings", () => ({ check_on_startup_enabled: true }));
  // Wrapped: the record has a "body" of its own.
  bridge.on("plugin:updater|check", () => ({ body: OFFER }));
  bridge.on("plugin:updater|download_and_install", () => null);
  bridge.on("plugin:resources|close", () => null);
  bridge.on("list_active_tasks", () => []);
});
afterEach(() => set_host_for_tests(undefined));

describe("start-up update", () => {
  it("with the start-up check switched off, the updater is not asked", async () => {
    bridge.on("get_software_update_settings", () => ({ check_on_startup_enabled: false }));
    await useUpdateStore.getState().checkOnStartup();
    expect(bridge.callsOf("plugin:updater|check")).toEqual([]);
    expect(useUpdateStore.getState()).toMatchObject({ phase: "idle", isDialogOpen: false, isChecking: false });
  });

  it("installs unattended and leaves the restart to the back end, which waits for running work", async () => {
    await useUpdateStore.getState().checkOnStartup();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 7, restartWhenIdle: true }]);
    expect(bridge.callsOf("plugin:process|restart")).toEqual([]);
    expect(useUpdateStore.getState()).toMatchObject({ phase: "ready", isChecking: false });
    // It runs once per run of the page.
    await useUpdateStore.getState().checkOnStartup();
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
  });

  it("a live recording holds the installation back with its notice", async () => {
    useUpdateBlockers.setState({ recordingActive: () => true });
    await useUpdateStore.getState().checkOnStartup();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toEqual([]);
    expect(useUpdateStore.getState()).toMatchObject({ phase: "available", isDialogOpen: true });
    expect(useToastStore.getState().current?.message).toBe("Stop the recording before updating.");
  });
});

describe("what the guards follow in the running page", () => {
  afterEach(() => {
    useLiveRecordingStore.setState({ session: null });
    useTaskStore.setState({ activeTasks: [] });
  });

  it("a session in the live recording store refuses the restart", async () => {
    useUpdateBlockers.setState({ recordingActive: followsTheRecordingStore });
    useLiveRecordingStore.setState({
      session: { seq: 1, status: "paused", recordedMs: 1000, segments: [], pendingSegments: 0 },
    });
    await useUpdateStore.getState().relaunch();
    expect(bridge.callsOf("plugin:process|restart")).toEqual([]);
    expect(useToastStore.getState().current?.message).toBe("Stop the recording before updating.");
  });

  it("the task store's list sets the count the dialog shows", () => {
    useTaskStore.setState({ activeTasks: [{}, {}] as never });
    expect(useUpdateBlockers.getState().activeTaskCount).toBe(2);
  });
});

describe("installation guards", () => {
  it.each([
    ["two tasks in the list", () => [{}, {}], 0, "Wait for 2 tasks to finish before updating."],
    [
      "the list failing with no task known",
      () => reject({ code: "408900", message: "x" }),
      0,
      en.update.cannotCheckTasks,
    ],
    [
      "the list failing with three tasks known",
      () => reject({ code: "408900", message: "x" }),
      3,
      "Wait for 3 tasks to finish before updating.",
    ],
  ])("%s blocks the installation", async (_name, answer, known, error) => {
    bridge.on("list_active_tasks", answer);
    useUpdateBlockers.setState({ activeTaskCount: known });
    useUpdateStore.setState({ update: OFFER, phase: "available" });
    await useUpdateStore.getState().downloadAndInstall();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toEqual([]);
    expect(useUpdateStore.getState()).toMatchObject({ phase: "available", error });
  });

  it("a program without the task module has no task to wait for", async () => {
    bridge.on("list_active_tasks", () =>
      reject(
        "state not managed for field `state` on command `list_active_tasks`. You must call `.manage()` before using this command",
      ),
    );
    useUpdateStore.setState({ update: OFFER, phase: "available" });
    await useUpdateStore.getState().downloadAndInstall();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 7, restartWhenIdle: false }]);
  });

  it("a refused package puts the dialog back to available with the updater's reason", async () => {
    bridge.on("plugin:updater|download_and_install", () =>
      reject({ code: "420005", message: "更新包签名校验失败，已拒绝安装" }),
    );
    useUpdateStore.setState({ update: OFFER, phase: "available" });
    await useUpdateStore.getState().downloadAndInstall();
    expect(useUpdateStore.getState()).toMatchObject({
      phase: "available",
      error: "The update's signature is invalid; it was not installed",
    });
  });
});

describe("update dialog", () => {
  it("after the refusal of a copy not installed from a release package, offers only to close", async () => {
    bridge.on("plugin:updater|download_and_install", () =>
      reject({ code: "420008", message: "此程序不是从发布包安装的，无法自行更新；请下载新版本安装" }),
    );
    useUpdateStore.setState({ update: OFFER, phase: "available", isDialogOpen: true });
    render(<UpdateDialog />);
    expect(screen.getByRole("button", { name: en.update.installNow })).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en.update.installNow })));
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    const buttons = () =>
      within(screen.getByRole("dialog"))
        .getAllByRole("button")
        .map((b) => b.textContent);
    // The header's close button has no text; the footer holds one button, which closes.
    expect(buttons()).toEqual(["", en.update.close]);
    expect(screen.getByTestId("update-error").textContent).toBe(en.errors["420008"]);
    // The same run's next offer says why at once and still installs nothing.
    fireEvent.click(within(screen.getByRole("dialog")).getAllByRole("button")[1]);
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(() => useUpdateStore.getState().checkManually());
    expect(buttons()).toEqual(["", en.update.close]);
    expect(screen.getByTestId("update-error").textContent).toBe(en.errors["420008"]);
    await act(() => useUpdateStore.getState().downloadAndInstall());
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });
});

describe("update dialog and the keyboard", () => {
  it("takes the focus, keeps Tab inside, makes the page behind inert, closes on Escape and gives the focus back", () => {
    const opener = document.body.appendChild(document.createElement("button"));
    opener.focus();
    useUpdateStore.setState({ update: OFFER, phase: "available", isDialogOpen: true });
    render(<UpdateDialog />);
    const dialog = screen.getByRole("dialog");
    const buttons = within(dialog).getAllByRole("button");
    expect(document.activeElement).toBe(buttons[0]);
    expect(opener.closest("[inert]")).not.toBeNull();
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(buttons[buttons.length - 1]);
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(buttons[0]);
    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    // Closing an offer forgets it, as its close button does.
    expect(useUpdateStore.getState()).toMatchObject({ phase: "idle", update: null });
    expect(opener.closest("[inert]")).toBeNull();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("while the download runs, Escape leaves it open and the focus stays in the panel", () => {
    useUpdateStore.setState({ update: OFFER, phase: "downloading", isDialogOpen: true, progress: null });
    render(<UpdateDialog />);
    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Tab" });
    expect(screen.getByRole("dialog")).toBe(dialog);
    expect(document.activeElement).toBe(dialog);
  });
});

describe("update helpers", () => {
  it.each([
    [{ code: "420003", message: "m" }, "check", "The offered version is not newer than this one; it was not installed"],
    [{ code: "499999", message: "own text" }, "check", "own text"],
    ["plain failure", "relaunch", "plain failure"],
    [new Error("  "), "download", "Failed to download the update"],
    [null, "check", "Failed to check for updates"],
    [undefined, "relaunch", "Failed to restart the app"],
  ] as const)("update_error_text(%j, %s)", (failure, operation, text) => {
    expect(update_error_text(failure, operation)).toBe(text);
  });

  it("progress without a known size has no percent; with one it is capped at 100", () => {
    expect(progress_of(1000, undefined)).toEqual({ downloadedBytes: 1000, contentLength: undefined, percent: null });
    expect(progress_of(37, 100).percent).toBe(37);
    expect(progress_of(120, 100).percent).toBe(100);
  });

  it("release notes: the first line bold, blank lines dropped", () => {
    const { unmount } = render(<ReleaseNotes body={"Faster start\n\n  Fixes  \n"} />);
    expect(screen.getByText("Faster start").tagName).toBe("P");
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Fixes"]);
    unmount();
    render(<ReleaseNotes body="Only one" />);
    expect(screen.queryByRole("list")).toBeNull();
  });
});
