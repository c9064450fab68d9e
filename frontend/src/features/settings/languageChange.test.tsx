import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, expect, it } from "vitest";
import { init_localisation, reset_localisation_for_tests } from "../../i18n";
import { set_host_for_tests } from "../../platform/host";
import { useToastStore } from "../../stores/toast";
import { install_fake_bridge } from "../../test/fakeBridge";
import { install_fake_events } from "../../test/fakeEvents";
import SettingsScreen from "./SettingsScreen";

afterEach(() => set_host_for_tests(undefined));

// With the real tables: a message read through the previous render's `t` would be Simplified.
it("the language message speaks the language just chosen", async () => {
  set_host_for_tests("browser");
  reset_localisation_for_tests();
  install_fake_events();
  const bridge = install_fake_bridge();
  let stored = "zh-Hans";
  bridge.on("get_ui_locale", () => stored);
  bridge.on("set_ui_locale", ({ uiLocale }) => {
    stored = uiLocale as string;
    return null;
  });
  bridge.on("plugin:log|log", () => null);
  bridge.on("get_general_settings", () => ({ auto_start_enabled: false }));
  bridge.on("get_recording_dir", () => "/r");
  bridge.on("get_recording_source", () => ({ kind: "microphone", device: null }));
  bridge.on("get_analytics_enabled", () => true);
  bridge.on("get_software_update_settings", () => ({ check_on_startup_enabled: false }));
  bridge.on("get_model_state", () => ({
    model_root: "/m",
    default_asr_model_id: "x",
    default_model_ready: true,
    models: [],
  }));
  bridge.on("get_model_download_progress", () => null);
  bridge.on("plugin:app|version", () => "0.4.4");
  await init_localisation();
  const router = createMemoryRouter([{ path: "/settings/*", element: <SettingsScreen /> }], {
    initialEntries: ["/settings"],
  });
  render(<RouterProvider router={router} />);
  const select = await screen.findByRole("combobox", { name: "选择语言" }, { timeout: 10000 });
  await waitFor(() => expect(select).toHaveValue("zh-Hans"));
  fireEvent.change(select, { target: { value: "zh-Hant" } });
  // Each switch fetches the language's tables first: slow on a busy machine.
  const loaded = { timeout: 10000 };
  await waitFor(() => expect(useToastStore.getState().current?.message).toBe("語言已更新"), loaded);
  fireEvent.change(await screen.findByRole("combobox", { name: "選擇語言" }, loaded), { target: { value: "ko" } });
  await waitFor(() => expect(useToastStore.getState().current?.message).toBe("언어를 변경했습니다"), loaded);
}, 30000);
