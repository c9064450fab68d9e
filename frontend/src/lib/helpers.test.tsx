import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { default_log_file_name, export_logs_to_file } from "./exportLogs";
import { confirm_dialog } from "../bridge/helpers";
import { set_host_for_tests } from "../platform/host";
import { useSettingValue } from "../hooks/useSettingValue";
import { toast, useToastStore } from "../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../test/fakeBridge";

let bridge: FakeBridge;
beforeEach(() => {
  set_host_for_tests("browser");
  bridge = install_fake_bridge();
  toast.dismiss();
});
afterEach(() => set_host_for_tests(undefined));

const current = () => useToastStore.getState().current;

describe("export_logs_to_file", () => {
  it("names the default file by local date and time", () => {
    expect(default_log_file_name(new Date(2025, 0, 5, 7, 3))).toBe("velmorante-logs-20250105-0703.txt");
  });

  it("does nothing when the dialog is cancelled", async () => {
    bridge.on("plugin:dialog|save", () => null);
    await export_logs_to_file("Export logs", "Done");
    expect(bridge.callsOf("export_logs")).toEqual([]);
    expect(current()).toBeNull();
  });

  it("exports to the chosen path, and shows failures with their text", async () => {
    bridge.on("plugin:dialog|save", () => "/tmp/logs.txt");
    bridge.on("export_logs", () => null);
    await export_logs_to_file("Export logs", "Logs exported");
    expect(bridge.callsOf("plugin:dialog|save")[0]).toMatchObject({
      title: "Export logs",
      filters: [{ name: "TXT", extensions: ["txt"] }],
    });
    expect(bridge.callsOf("export_logs")).toEqual([{ path: "/tmp/logs.txt" }]);
    expect(current()).toMatchObject({ kind: "success", message: "Logs exported" });
    bridge.on("export_logs", () => reject({ code: "499001", message: "disk full" }));
    await export_logs_to_file("Export logs", "Logs exported");
    expect(current()).toMatchObject({ kind: "error", message: "disk full" });
  });
});

describe("confirm_dialog", () => {
  it.each([
    ["standard pair, OK", undefined, "Ok", true, { okLabel: "Ok", cancelLabel: "Cancel" }],
    ["standard pair, Cancel", "Title", "Cancel", false, { okLabel: "Ok", cancelLabel: "Cancel", title: "Title" }],
    [
      "custom labels",
      { okLabel: "Delete", cancelLabel: "Keep", kind: "warning" as const },
      "Delete",
      true,
      { okLabel: "Delete", kind: "warning" },
    ],
    [
      "custom labels, other button",
      { okLabel: "Delete" },
      "Cancel",
      false,
      { okLabel: "Delete", cancelLabel: "Cancel" },
    ],
  ])("%s", async (_n, options, pressed, result, sent) => {
    bridge.on("plugin:dialog|message", () => pressed);
    await expect(confirm_dialog("Sure?", options)).resolves.toBe(result);
    expect(bridge.callsOf("plugin:dialog|message")[0]).toMatchObject({ message: "Sure?", ...sent });
  });
});

describe("useSettingValue", () => {
  it("loads, updates through the setter and adopts the stored value", async () => {
    bridge.on("get_speaker_diarization_enabled", () => false);
    bridge.on("set_speaker_diarization_enabled", (a) => a.enabled);
    const { result } = renderHook(() =>
      useSettingValue("get_speaker_diarization_enabled", "set_speaker_diarization_enabled", false, "enabled"),
    );
    expect(result.current.ready).toBe(false);
    await waitFor(() => expect(result.current.ready).toBe(true));
    await act(() => result.current.update(true));
    expect(result.current.value).toBe(true);
    expect(bridge.callsOf("set_speaker_diarization_enabled")).toEqual([{ enabled: true }]);
  });

  it("a failed load shows the error and keeps the control disabled", async () => {
    bridge.on("get_recording_dir", () => reject({ code: "412001", message: "x" }));
    const { result } = renderHook(() => useSettingValue("get_recording_dir", "set_recording_dir", "/a", "dir"));
    await waitFor(() => expect(current()?.kind).toBe("error"));
    expect(current()?.message).toBe("x");
    await act(() => result.current.update("/b"));
    expect(result.current).toMatchObject({ value: "/a", ready: false });
    expect(bridge.callsOf("set_recording_dir")).toEqual([]);
  });
});
