import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { install_fake_events } from "../../test/fakeEvents";
import SettingsScreen from "./SettingsScreen";
import type { ModelState } from "./modelTypes";

let bridge: FakeBridge;
let events: ReturnType<typeof install_fake_events>;

const SAVE_FAILED = { code: "412002", message: "设置写入失败" };

function model_state(overrides: Partial<ModelState> = {}): ModelState {
  const status = (id: string, ready: boolean, isDefault: boolean) => ({
    id,
    name: `${id} name`,
    description: "",
    files_ready: ready,
    check_failed: false,
    download_available: true,
    ready,
    is_default: isDefault,
  });
  return {
    model_root: "/data/models",
    default_asr_model_id: "sensevoice-small",
    default_model_ready: true,
    models: [
      status("sensevoice-small", true, true),
      status("paraformer-large-en", true, false),
      status("qwen3-asr-0.6b-q6-k", false, false),
    ],
    ...overrides,
  };
}

function renderSettings(path = "/settings") {
  const router = createMemoryRouter(
    [
      { path: "/settings/ai/:providerId?", element: <p>AI services</p> },
      { path: "/settings/*", element: <SettingsScreen /> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const toastNow = () => useToastStore.getState().current;
// The updates card is a chunk of its own: its first import may take a while on a busy machine.
const findSwitch = (name: string) => screen.findByRole("switch", { name }, { timeout: 10000 });

beforeEach(() => {
  set_host_for_tests("browser");
  useToastStore.setState({ current: null });
  events = install_fake_events();
  bridge = install_fake_bridge();
  bridge.on("get_ui_locale", () => "system");
  bridge.on("get_general_settings", () => ({ auto_start_enabled: false }));
  bridge.on("get_recording_dir", () => "/home/u/Documents/recordings");
  bridge.on("get_recording_source", () => ({ kind: "microphone", device: null }));
  bridge.on("get_analytics_enabled", () => true);
  bridge.on("get_software_update_settings", () => ({ check_on_startup_enabled: false }));
  bridge.on("get_model_state", () => model_state());
  bridge.on("get_model_download_progress", () => null);
  bridge.on("plugin:app|version", () => "0.4.4");
});
afterEach(() => set_host_for_tests(undefined));

describe("settings page", () => {
  it("the automatic-update switch shows the stored value and saves the change", async () => {
    bridge.on("set_update_check_on_startup_enabled", ({ enabled }) => ({ check_on_startup_enabled: enabled }));
    renderSettings();
    const toggle = await findSwitch("autoUpdate.toggle");
    await waitFor(() => expect(toggle).toBeEnabled());
    expect(toggle).toHaveAttribute("aria-checked", "false");
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle).toHaveAttribute("aria-checked", "true"));
    expect(bridge.callsOf("set_update_check_on_startup_enabled")).toEqual([{ enabled: true }]);
    expect(toastNow()).toMatchObject({ kind: "success", message: "autoUpdate.updated" });
  });

  it.each([
    ["autoUpdate.toggle", "set_update_check_on_startup_enabled", "false"],
    ["analytics.title", "set_analytics_enabled", "true"],
    ["autoStart.toggle", "set_auto_start_enabled", "false"],
  ])(
    "a failed save of %s shows the failure, never a success, and keeps the stored value",
    async (name, setter, kept) => {
      bridge.on(setter, () => reject(SAVE_FAILED));
      renderSettings();
      const toggle = await findSwitch(name);
      await waitFor(() => expect(toggle).toBeEnabled());
      fireEvent.click(toggle);
      await waitFor(() => expect(toastNow()?.kind).toBe("error"));
      expect(toastNow()?.message).toBe("设置写入失败");
      await waitFor(() => expect(toggle).toBeEnabled());
      expect(toggle).toHaveAttribute("aria-checked", kept);
    },
  );

  it("start at login shows the state read back after the change; a second quick click sends nothing", async () => {
    let answer: (v: unknown) => void = () => undefined;
    bridge.on("set_auto_start_enabled", () => new Promise((r) => (answer = r)));
    renderSettings();
    const toggle = await findSwitch("autoStart.toggle");
    await waitFor(() => expect(toggle).toBeEnabled());
    fireEvent.click(toggle);
    fireEvent.click(toggle);
    expect(bridge.callsOf("set_auto_start_enabled")).toEqual([{ enabled: true }]);
    // The operating system kept it off.
    await act(async () => answer({ auto_start_enabled: false }));
    await waitFor(() => expect(toastNow()).toMatchObject({ kind: "success", message: "autoStart.updated" }));
    expect(toggle).toHaveAttribute("aria-checked", "false");
  });

  it("a switch whose first read failed cannot be operated", async () => {
    bridge.on("get_analytics_enabled", () => reject({ code: "412001", message: "设置读取失败" }));
    renderSettings();
    const toggle = await findSwitch("analytics.title");
    await waitFor(() => expect(toastNow()?.message).toBe("设置读取失败"));
    fireEvent.click(toggle);
    expect(toggle).toBeDisabled();
    expect(bridge.callsOf("set_analytics_enabled")).toEqual([]);
  });

  it("the language: the same choice sends nothing; a failed save restores the previous choice", async () => {
    bridge.on("set_ui_locale", () => reject(SAVE_FAILED));
    renderSettings();
    const select = await screen.findByRole("combobox", { name: "language.select" });
    fireEvent.change(select, { target: { value: "system" } });
    expect(bridge.callsOf("set_ui_locale")).toEqual([]);
    fireEvent.change(select, { target: { value: "ja" } });
    await waitFor(() => expect(toastNow()?.kind).toBe("error"));
    expect(select).toHaveValue("system");
  });

  it("shows the built version until the shell answers, and links to the AI provider pages", async () => {
    bridge.on("plugin:app|version", () => new Promise(() => undefined));
    renderSettings();
    expect(await screen.findByTestId("about-version")).toHaveTextContent("appName v0.4.4");
    // The AI services card sits between the models card and the recording card.
    const cards = [...document.querySelectorAll("[data-screen=settings] section")];
    const aiCard = cards.findIndex((c) => within(c as HTMLElement).queryByRole("button", { name: "title" }));
    expect(within(cards[aiCard - 1] as HTMLElement).getByRole("button", { name: "models.title" })).toBeVisible();
    expect(within(cards[aiCard + 1] as HTMLElement).getByText("recordingSource.title")).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "title" }));
    expect(await screen.findByText("AI services")).toBeVisible();
  });
});

describe("model settings", () => {
  it("a download shows its percent and bar from the events, then reloads the list when it completes", async () => {
    bridge.on("download_model", () => new Promise(() => undefined));
    renderSettings("/settings/models");
    const card = await screen.findByTestId("model-card-qwen3-asr-0.6b-q6-k");
    fireEvent.click(card.querySelector("button:not([aria-label])")!);
    expect(bridge.callsOf("download_model")).toEqual([{ modelId: "qwen3-asr-0.6b-q6-k", repair: true }]);
    const progress = { model_id: "qwen3-asr-0.6b-q6-k", file_path: "m.gguf", downloaded_bytes: 37, total_bytes: 100 };
    await act(async () =>
      events.emit("model://download-event", {
        ...progress,
        phase: "downloading",
        completed_files: 0,
        total_files: 2,
        progress: 37,
      }),
    );
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "37");
    expect(card).toHaveTextContent("37%");
    // While it runs, nothing else may be selected or deleted.
    expect(screen.getByRole("button", { name: "models.deleteModel" })).toBeDisabled();
    const loads = bridge.callsOf("get_model_state").length;
    await act(async () =>
      events.emit("model://download-event", {
        ...progress,
        phase: "completed",
        completed_files: 2,
        total_files: 2,
        progress: 100,
      }),
    );
    await waitFor(() => expect(bridge.callsOf("get_model_state").length).toBe(loads + 1));
  });

  it("deleting asks first; cancelling sends nothing", async () => {
    bridge.on("plugin:dialog|message", () => "common:cancel");
    renderSettings("/settings/models");
    fireEvent.click(await screen.findByRole("button", { name: "models.deleteModel" }));
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|message")).toHaveLength(1));
    expect(bridge.callsOf("plugin:dialog|message")[0]).toMatchObject({ kind: "warning" });
    expect(bridge.callsOf("delete_model")).toEqual([]);
  });

  it("moving the model folder shows the overlay until the move has ended", async () => {
    let finish: (v: unknown) => void = () => undefined;
    bridge.on("plugin:dialog|open", () => "/mnt/big/models");
    bridge.on("change_model_root", () => new Promise((r) => (finish = r)));
    renderSettings();
    const row = (await screen.findByText("models.location")).parentElement!;
    await waitFor(() => expect(within(row).getByTestId("path-text")).toHaveTextContent("/data/models"));
    const change = within(row).getByRole("button", { name: "pathSetting.change" });
    fireEvent.click(change);
    const overlay = await screen.findByTestId("model-migration");
    expect(overlay).toHaveTextContent("/mnt/big/models");
    expect(bridge.callsOf("change_model_root")).toEqual([{ newRoot: "/mnt/big/models" }]);
    // The keyboard cannot leave it: the focus is on it, Tab keeps it there, the screen is inert.
    expect(overlay.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document, { key: "Tab" });
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(overlay.contains(document.activeElement)).toBe(true);
    expect(change.closest("[inert]")).not.toBeNull();
    await act(async () => finish({ model_root: "/mnt/big/models", moved_repositories: ["a", "b", "c"] }));
    await waitFor(() => expect(toastNow()?.kind).toBe("success"));
    expect(screen.queryByTestId("model-migration")).toBeNull();
    expect(change.closest("[inert]")).toBeNull();
  });
});
