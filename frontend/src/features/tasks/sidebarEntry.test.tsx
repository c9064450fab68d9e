import { act, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { AppRoutes } from "../../routes";
import { set_host_for_tests } from "../../platform/host";
import { useLayoutStore } from "../../stores/layout";
import { reset_theme_for_tests } from "../../stores/theme";
import { install_fake_bridge } from "../../test/fakeBridge";
import { install_canvas_tokens, install_color_scheme } from "../../test/matchMedia";
import { task } from "../../test/taskFixtures";
import { reset_task_store_for_tests, useTaskStore } from "./taskStore";

beforeAll(() => install_canvas_tokens());
beforeEach(() => {
  // The preview host: the layout draws without calling anything.
  set_host_for_tests("preview");
  reset_theme_for_tests();
  reset_task_store_for_tests();
  install_color_scheme(false);
  install_fake_bridge();
});
afterEach(() => set_host_for_tests(undefined));

describe("sidebar tasks entry", () => {
  it("exists only while there are tasks or on the tasks screen, with their number", async () => {
    const router = createMemoryRouter(AppRoutes, { initialEntries: ["/"] });
    render(<RouterProvider router={router} />);
    await screen.findByRole("link", { name: "nav.history" });
    expect(screen.queryByRole("link", { name: "nav.tasks" })).toBeNull();

    act(() => useTaskStore.getState().upsertTask(task("a")));
    act(() => useTaskStore.getState().upsertTask(task("b")));
    // The count is part of the name, also with the sidebar folded (no badge drawn then).
    const link = await screen.findByRole("link", { name: "nav.tasks 2" });
    expect(link).toHaveTextContent("2");
    act(() => useLayoutStore.getState().toggleSidebar());
    expect(screen.getByRole("link", { name: "nav.tasks 2" })).not.toHaveTextContent("2");
    act(() => useLayoutStore.getState().toggleSidebar());
    await act(() => router.navigate("/tasks"));
    act(() => useTaskStore.getState().setActiveTasks([]));
    expect(screen.getByRole("link", { name: "nav.tasks" })).toBeInTheDocument();
    await act(() => router.navigate("/history"));
    await waitFor(() => expect(screen.queryByRole("link", { name: "nav.tasks" })).toBeNull());
  });
});
