import { act, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { AppRoutes } from "../routes";
import { set_host_for_tests } from "../platform/host";
import { reset_theme_for_tests } from "../stores/theme";
import { useLayoutStore } from "../stores/layout";
import { install_fake_bridge, type FakeBridge } from "../test/fakeBridge";
import { install_canvas_tokens, install_color_scheme } from "../test/matchMedia";
import { is_nav_active } from "./SidebarItem";

let bridge: FakeBridge;

function renderApp(path = "/") {
  const router = createMemoryRouter(AppRoutes, { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  return router;
}

beforeAll(() => install_canvas_tokens());
beforeEach(() => {
  set_host_for_tests("browser");
  reset_theme_for_tests();
  useLayoutStore.setState({ isSidebarExpanded: true });
  install_color_scheme(false);
  bridge = install_fake_bridge();
  bridge.on("get_ui_theme", () => "light");
  for (const c of ["show", "set_focus", "set_theme", "set_background_color", "is_maximized"]) {
    bridge.on(`plugin:window|${c}`, () => (c === "is_maximized" ? false : null));
  }
});
afterEach(() => set_host_for_tests(undefined));

describe("desktop layout", () => {
  it("shows and focuses the window once the theme is applied", async () => {
    renderApp();
    await waitFor(() => expect(bridge.callsOf("plugin:window|set_focus")).toHaveLength(1));
    const order = bridge.calls
      .map((c) => c.command)
      .filter((c) => /get_ui_theme|set_background_color|\|show|set_focus/.test(c));
    expect(order).toEqual([
      "get_ui_theme",
      "plugin:window|set_background_color",
      "plugin:window|show",
      "plugin:window|set_focus",
    ]);
  });

  it("collapses the sidebar on a transcript and restores it on leaving", async () => {
    const router = renderApp("/history");
    // The detail screen is a lazy chunk; the route commits once it has loaded.
    await act(() => router.navigate("/history/task%201"));
    await waitFor(() => expect(useLayoutStore.getState().isSidebarExpanded).toBe(false), { timeout: 5000 });
    await act(() => router.navigate("/history"));
    expect(useLayoutStore.getState().isSidebarExpanded).toBe(true);

    act(() => useLayoutStore.getState().setSidebarExpanded(false));
    await act(() => router.navigate("/history/x"));
    await screen.findByRole("heading", { name: "result" });
    await act(() => router.navigate("/settings"));
    expect(useLayoutStore.getState().isSidebarExpanded).toBe(false);
  });

  it.each([
    ["/nowhere", "/"],
    ["/import", "/"],
    ["/me/about", "/"],
    ["/ai", "/mcp"],
    ["/settings/language", "/settings"],
  ])("route %s lands on %s", async (from, to) => {
    const router = renderApp(from);
    await waitFor(() => expect(router.state.location.pathname).toBe(to));
  });

  it("Tab reaches the sidebar's toggle first, as it sits first on screen", async () => {
    renderApp();
    const toggle = await screen.findByRole("button", { name: "window.collapseNavigation" });
    const focusable = [...document.querySelectorAll<HTMLElement>("a[href], button, input, [tabindex]")].filter(
      (el) => el.tabIndex >= 0,
    );
    expect(focusable[0]).toBe(toggle);
    expect(focusable.indexOf(screen.getByRole("link", { name: "nav.newTranscription" }))).toBeGreaterThan(0);
  });

  it("lazy screens load on first visit", async () => {
    renderApp("/recording");
    expect(await screen.findByRole("button", { name: /start/i }, { timeout: 5000 })).toBeInTheDocument();
  });

  it("sidebar entries: '/' only on itself, others on their subtree", () => {
    expect(is_nav_active("/", "/")).toBe(true);
    expect(is_nav_active("/", "/tasks")).toBe(false);
    expect(is_nav_active("/history", "/history/abc")).toBe(true);
    expect(is_nav_active("/history", "/historyx")).toBe(false);
  });
});
