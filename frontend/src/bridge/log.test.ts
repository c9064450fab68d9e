import { afterEach, describe, expect, it } from "vitest";
import { build_log_line, log_ui } from "./log";
import { set_host_for_tests } from "../platform/host";
import { install_fake_bridge } from "../test/fakeBridge";

describe("build_log_line", () => {
  it.each([
    [
      "skips undefined, writes null, folds white space",
      { path: "C:\\My Files\\a b.wav", count: 2, skipped: undefined, value: null },
      "[task][ui] x path=C:\\My_Files\\a_b.wav count=2 value=null",
    ],
    ["no fields", undefined, "[task][ui] x"],
    ["only undefined fields", { a: undefined }, "[task][ui] x"],
    ["runs of tabs and newlines", { error: "No  such\n\twindow" }, "[task][ui] x error=No_such_window"],
    ["booleans and numbers", { ok: false, n: 1.5 }, "[task][ui] x ok=false n=1.5"],
  ])("%s", (_name, fields, line) => {
    expect(build_log_line("[task][ui] x", fields)).toBe(line);
  });
});

describe("log_ui", () => {
  afterEach(() => set_host_for_tests(undefined));

  it("sends the line with the level to the shell's log facility", async () => {
    set_host_for_tests("browser");
    const bridge = install_fake_bridge();
    bridge.on("plugin:log|log", () => null);
    log_ui("warn", "[app][ui] window_background_sync_failed", { theme: "dark", error: "No such window" });
    await Promise.resolve();
    expect(bridge.callsOf("plugin:log|log")).toEqual([
      { level: 4, message: "[app][ui] window_background_sync_failed theme=dark error=No_such_window" },
    ]);
  });

  it("never throws and stays silent outside the shell", async () => {
    set_host_for_tests("preview");
    const bridge = install_fake_bridge();
    expect(() => log_ui("error", "[app][ui] x")).not.toThrow();
    set_host_for_tests("browser");
    expect(() => log_ui("error", "[app][ui] refused")).not.toThrow(); // the fake answers 400: not found
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.calls.map((c) => c.command)).toEqual(["plugin:log|log"]);
  });
});
