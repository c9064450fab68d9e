import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { renderHook, waitFor } from "@testing-library/react";
import { change_theme, load_theme, parse_channels, reset_theme_for_tests, useThemeStore, useThemeSync } from "./theme";
import { set_host_for_tests } from "../platform/host";
import { install_fake_bridge, reject, type FakeBridge } from "../test/fakeBridge";
import { install_canvas_tokens, install_color_scheme } from "../test/matchMedia";

let bridge: FakeBridge;

beforeAll(() => install_canvas_tokens());
beforeEach(() => {
  set_host_for_tests("browser");
  reset_theme_for_tests();
  bridge = install_fake_bridge();
  for (const c of ["plugin:window|set_theme", "plugin:window|set_background_color", "plugin:log|log"])
    bridge.on(c, () => null);
});
afterEach(() => set_host_for_tests(undefined));

const root = () => document.documentElement.getAttribute("data-theme");
const logged = () => bridge.callsOf("plugin:log|log").map((a) => a.message);

describe("theme", () => {
  it("applies the stored theme to the page, the native theme and the window background", async () => {
    install_color_scheme(false);
    bridge.on("get_ui_theme", () => "dark");
    await load_theme();
    expect(useThemeStore.getState()).toMatchObject({ preference: "dark", resolvedTheme: "dark", ready: true });
    expect(root()).toBe("dark");
    expect(bridge.callsOf("plugin:window|set_theme")).toEqual([{ label: "main", value: "dark" }]);
    expect(bridge.callsOf("plugin:window|set_background_color").at(-1)).toEqual({ label: "main", value: [21, 23, 25] });
  });

  it("a failed read still becomes ready, following the system scheme, and is logged", async () => {
    install_color_scheme(true);
    bridge.on("get_ui_theme", () => reject({ code: "412001", message: "read failed" }));
    await Promise.all([load_theme(), load_theme()]);
    expect(bridge.callsOf("get_ui_theme")).toHaveLength(1);
    expect(useThemeStore.getState()).toMatchObject({ preference: "system", resolvedTheme: "dark", ready: true });
    expect(bridge.callsOf("plugin:window|set_theme")).toEqual([{ label: "main", value: null }]);
    expect(logged()).toContain("[settings][ui] ui_theme_read_failed error=read_failed");
  });

  it("follows the system switch under 'system' without setting the native theme again", async () => {
    const scheme = install_color_scheme(false);
    bridge.on("get_ui_theme", () => "system");
    const { result, unmount } = renderHook(() => useThemeSync());
    await waitFor(() => expect(result.current).toBe(true));
    expect(root()).toBe("light");
    scheme.set(true);
    await waitFor(() =>
      expect(bridge.callsOf("plugin:window|set_background_color").at(-1)?.value).toEqual([21, 23, 25]),
    );
    expect(root()).toBe("dark");
    expect(bridge.callsOf("plugin:window|set_theme")).toHaveLength(1);
    unmount();
    expect(scheme.listenerCount()).toBe(0);
  });

  it("change_theme stores through the back end and adopts its answer; failures reach the caller", async () => {
    install_color_scheme(false);
    bridge.on("get_ui_theme", () => "light");
    await load_theme();
    bridge.on("set_ui_theme", (args) => args.uiTheme);
    await change_theme("dark");
    expect(bridge.callsOf("set_ui_theme")).toEqual([{ uiTheme: "dark" }]);
    expect(root()).toBe("dark");
    bridge.on("set_ui_theme", () => reject({ code: "412002", message: "x" }));
    await expect(change_theme("light")).rejects.toMatchObject({ code: "412002" });
    expect(useThemeStore.getState()).toMatchObject({ preference: "dark", saving: false });
  });

  it("window failures are logged with the resolved theme", async () => {
    install_color_scheme(false);
    bridge.on("get_ui_theme", () => "light");
    bridge.on("plugin:window|set_background_color", () => reject("window not found: main"));
    bridge.on("plugin:window|set_theme", () => reject("no window"));
    await load_theme();
    expect(logged()).toEqual([
      "[app][ui] window_theme_sync_failed error=no_window",
      "[app][ui] window_background_sync_failed theme=light error=window_not_found:_main",
    ]);
  });

  it("parse_channels", () => {
    expect(parse_channels(" 21 23 25")).toEqual([21, 23, 25]);
    expect(parse_channels("")).toBeNull();
  });
});
