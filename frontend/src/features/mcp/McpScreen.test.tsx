import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import McpScreen, { MCP_SETUP_GUIDE_URL } from "./McpScreen";
import { apply_ui_locale, init_localisation } from "../../i18n";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";

const URL = "http://127.0.0.1:36158/mcp";
const toggle = () => screen.getByRole("button", { name: "MCP Server" });
const status = () => screen.getByTestId("mcp-status");
const prompt = () => screen.getByTestId("mcp-prompt").textContent ?? "";
const promptFor = (address: string) =>
  `Read the guide at ${MCP_SETUP_GUIDE_URL} and use the MCP URL ${address} to set up Brevoscribe MCP for me by following its steps.`;
const copyButton = () => screen.getByRole("button", { name: "Copy prompt" });

describe("McpScreen", () => {
  let bridge: FakeBridge;
  beforeAll(async () => {
    set_host_for_tests("preview");
    await init_localisation();
  });
  beforeEach(() => {
    set_host_for_tests("browser");
    bridge = install_fake_bridge();
  });
  afterEach(() => {
    set_host_for_tests(undefined);
    act(() => toast.dismiss());
  });

  it("outside the shell reads nothing: switch off and disabled, placeholder address, copy disabled", () => {
    set_host_for_tests("preview");
    render(<McpScreen />);
    expect(toggle()).toBeDisabled();
    expect(toggle()).toHaveAttribute("aria-pressed", "false");
    expect(status()).toHaveAttribute("data-running", "false");
    expect(copyButton()).toBeDisabled();
    expect(screen.getByText("Not running")).toBeInTheDocument();
    expect(prompt()).toBe(promptFor("[MCP URL]"));
    expect(bridge.calls).toHaveLength(0);
  });

  it("the placeholder address is written in the prompt's own language", async () => {
    set_host_for_tests("preview");
    await apply_ui_locale("zh-Hans");
    try {
      render(<McpScreen />);
      expect(prompt()).toContain("使用 MCP 地址 [MCP 地址]，");
      expect(prompt()).not.toContain("URL");
    } finally {
      await apply_ui_locale("en");
    }
  });

  it("shows the setting and the server as read: on but not running keeps the placeholder", async () => {
    bridge.on("get_mcp_settings", () => ({ enabled: true }));
    bridge.on("get_mcp_server_info", () => ({ running: false, url: null }));
    render(<McpScreen />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(toggle()).toHaveAttribute("aria-pressed", "true");
    expect(status()).toHaveAttribute("data-running", "false");
    expect(copyButton()).toBeDisabled();
    expect(prompt()).toBe(promptFor("[MCP URL]"));
  });

  it("switching on re-reads the server; a second click meanwhile does nothing", async () => {
    let running = false;
    bridge.on("get_mcp_settings", () => ({ enabled: false }));
    bridge.on("get_mcp_server_info", () => ({ running, url: running ? URL : null }));
    bridge.on("set_mcp_enabled", (args) => {
      running = args.enabled === true;
      return { enabled: args.enabled };
    });
    render(<McpScreen />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    fireEvent.click(toggle());
    fireEvent.click(toggle());
    expect(toggle()).toHaveAttribute("aria-pressed", "true");
    await waitFor(() => expect(status()).toHaveAttribute("data-running", "true"));
    expect(bridge.callsOf("set_mcp_enabled")).toEqual([{ enabled: true }]);
    expect(copyButton()).toBeEnabled();
    expect(screen.getByText("Running")).toBeInTheDocument();
    expect(prompt()).toBe(promptFor(URL));

    fireEvent.click(toggle());
    await waitFor(() => expect(status()).toHaveAttribute("data-running", "false"));
    expect(prompt()).toBe(promptFor("[MCP URL]"));
    expect(bridge.callsOf("set_mcp_enabled")).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it("a failed start puts the switch back, shows the error and keeps the old server state", async () => {
    bridge.on("get_mcp_settings", () => ({ enabled: false }));
    bridge.on("get_mcp_server_info", () => ({ running: false, url: null }));
    bridge.on("set_mcp_enabled", () => reject({ code: "414001", message: "MCP 启动失败" }));
    render(<McpScreen />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    fireEvent.click(toggle());
    await waitFor(() => expect(useToastStore.getState().current?.kind).toBe("error"));
    expect(useToastStore.getState().current?.message).toBe("Failed to start MCP");
    expect(toggle()).toHaveAttribute("aria-pressed", "false");
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(bridge.callsOf("get_mcp_server_info")).toHaveLength(1);
  });
});
