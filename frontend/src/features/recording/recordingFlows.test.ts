import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { useTaskStore } from "../tasks/taskStore";
import {
  confirm_exit_while_recording,
  should_show_saved_hint,
  stop_recording_and_reload_history,
} from "./useLiveRecordingSync";

let bridge: FakeBridge;

beforeEach(() => {
  set_host_for_tests("browser");
  bridge = install_fake_bridge();
  useToastStore.setState({ current: null });
});
afterEach(() => set_host_for_tests(undefined));

const item = (file_path: string) => ({ task_id: file_path, file_path });

describe("saved hint", () => {
  it.each([
    [3, true],
    [4, false],
  ])("with %i recordings in the history shows the hint: %s", async (count, shown) => {
    bridge.on("get_recording_dir", () => "/rec");
    bridge.on("list_history", () => [
      ...Array.from({ length: count }, (_, i) => item(`/rec/${i}.wav`)),
      item("/elsewhere/talk.mp3"),
    ]);
    await should_show_saved_hint();
    expect(useToastStore.getState().current?.kind === "success").toBe(shown);
  });
});

describe("stop", () => {
  it("puts the reloaded history, the new recording first, where the home and history screens read it", async () => {
    useTaskStore.setState({ history: [] });
    bridge.on("stop_live_recording", () => "r1");
    bridge.on("list_history", () => [item("/rec/new.wav"), item("/m/old.wav")]);
    expect(await stop_recording_and_reload_history()).toBe("r1");
    await expect
      .poll(() => useTaskStore.getState().history.map((h) => h.file_path))
      .toEqual(["/rec/new.wav", "/m/old.wav"]);
  });
});

describe("exit while recording", () => {
  it.each([
    ["no speech", "415006", true],
    ["no recording", "415008", true],
    ["a save failure", "410900", false],
  ])("after a stop that fails with %s, exits: %s", async (_name, code, exits) => {
    bridge.on("plugin:dialog|message", (args) => args.okLabel);
    bridge.on("stop_live_recording", () => reject({ code, message: "x" }));
    bridge.on("list_history", () => []);
    bridge.on("plugin:process|exit", () => null);
    await confirm_exit_while_recording();
    expect(bridge.callsOf("plugin:process|exit").length).toBe(exits ? 1 : 0);
    expect(useToastStore.getState().current?.kind === "error").toBe(!exits);
  });

  it("a refused confirmation stops nothing, and a second request is not held back afterwards", async () => {
    bridge.on("plugin:dialog|message", (args) => args.cancelLabel);
    await confirm_exit_while_recording();
    await confirm_exit_while_recording();
    expect(bridge.callsOf("plugin:dialog|message").length).toBe(2);
    expect(bridge.callsOf("stop_live_recording")).toEqual([]);
  });
});
