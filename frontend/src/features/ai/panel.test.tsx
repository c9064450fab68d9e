import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryRecord } from "../../bridge/commands";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import ResultDetailScreen from "../history/ResultDetailScreen";
import type { AiSettingsView, ProviderView } from "../settings/ai/aiSettingsApi";
import { build_provider_choices } from "../settings/ai/providerDraft";
import { OFFICIAL_MODELS } from "./aiSettingsApi";
import { thinking_preview } from "./thinkingPreview";
import { EMPTY_AI_CONTENT_STATE, type AiContentState } from "./types";

class FakeEventSource {
  static CLOSED = 2;
  static latest: FakeEventSource | null = null;
  readyState = 0;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((m: MessageEvent<string>) => void) | null = null;
  constructor() {
    FakeEventSource.latest = this;
    queueMicrotask(() => {
      this.readyState = 1;
      this.onopen?.();
    });
  }
  send(event: string, payload: unknown) {
    this.onmessage?.({ data: JSON.stringify({ event, id: 1, payload }) } as MessageEvent<string>);
  }
  close() {
    this.readyState = 2;
  }
}

const RECORD: HistoryRecord = {
  task_id: "t1",
  file_path: "/m/talk.wav",
  file_name: "talk.wav",
  segments: [{ id: "s1", index: 0, start_ms: 0, end_ms: 1000, speaker: 1, speaker_name: null, text: "Hello" }],
} as unknown as HistoryRecord;

const RESULT = {
  task_id: "t1",
  markdown: "# Notes\n\n## One\n\ntext\n\n## Two\n\n## Three",
  provider: "byok" as const,
  model: "m-1",
  byok_provider_id: "p1",
  byok_provider_name: "",
  generated_at_ms: 1_700_000_000_000,
};

const state = (over: Partial<AiContentState>): AiContentState => ({ ...EMPTY_AI_CONTENT_STATE, ...over });

const provider = (shown: Pick<ProviderView, "id" | "name" | "has_api_key" | "models">): ProviderView => ({
  preset_id: null,
  is_builtin: false,
  protocol: "openai_chat_completions",
  api_base_url: "https://api.example.com/v1",
  config: { max_output_tokens: null, output_token_parameter: "max_completion_tokens", reasoning_effort: "default" },
  ...shown,
});

const SETTINGS: AiSettingsView = {
  default_model: null,
  byok: {
    providers: [
      provider({ id: "p1", name: "Mine", has_api_key: true, models: [{ id: "m-1", name: "Model One" }] }),
      provider({ id: "p2", name: "Empty", has_api_key: true, models: [] }),
      provider({ id: "p3", name: "Keyless", has_api_key: false, models: [{ id: "k", name: "K" }] }),
    ],
  },
};

let bridge: FakeBridge;
let aiState: AiContentState;
let errorToasts: string[];
let stopCounting: () => void;

function open_view() {
  const router = createMemoryRouter(
    [
      { path: "/history/:taskId", element: <ResultDetailScreen /> },
      { path: "/settings/ai", element: <p>ai settings screen</p> },
    ],
    { initialEntries: ["/history/t1"] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const generate_button = () => screen.getByRole("button", { name: /^(generate|regenerate|generating)/ });

beforeAll(async () => {
  // The panel is a lazy chunk of the transcript view: load it once up front.
  await import("./AiContentPanel");
  // A deadline for waiting on the view, generous for a loaded machine; nothing here measures time.
  configure({ asyncUtilTimeout: 5000 });
  Element.prototype.scrollIntoView = vi.fn();
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
beforeEach(() => {
  set_host_for_tests("browser");
  vi.stubGlobal("EventSource", FakeEventSource);
  toast.dismiss();
  errorToasts = [];
  stopCounting = useToastStore.subscribe((s, prev) => {
    if (s.current && s.current !== prev.current && s.current.kind === "error") errorToasts.push(s.current.message);
  });
  bridge = install_fake_bridge();
  bridge.on("plugin:log|log", () => null);
  bridge.on("get_transcription_result", () => RECORD);
  bridge.on("get_ai_settings", () => SETTINGS);
  aiState = state({});
  bridge.on("get_ai_content_state", () => aiState);
});
afterEach(() => {
  stopCounting();
  set_host_for_tests(undefined);
  vi.unstubAllGlobals();
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});

describe("AI panel", () => {
  it("starts once on a double click, follows the stages and announces a failure exactly once", async () => {
    bridge.on("start_ai_generation", () => {
      aiState = state({ is_generating: true, progress: { stage: "outlining" } });
      return null;
    });
    open_view();
    await waitFor(() => expect(generate_button()).toBeEnabled());
    // No stored result and not generating: the panel stays hidden.
    expect(screen.queryByRole("region", { name: "title" })).toBeNull();

    fireEvent.click(generate_button());
    fireEvent.click(generate_button());
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("outlining"));
    expect(bridge.callsOf("start_ai_generation")).toEqual([
      { taskId: "t1", selection: { provider_id: "velmorante", model_id: "deepseek-flash" }, speakerLabel: "speaker" },
    ]);

    const queries = () => bridge.callsOf("get_ai_content_state").length;
    const before = queries();
    act(() => FakeEventSource.latest!.send("ai-content://changed", { task_id: "other" }));
    await act(async () => {});
    expect(queries()).toBe(before);

    aiState = state({
      is_generating: true,
      draft: "## Draft heading\n\nSome $x$ text",
      thinking: "first line\nsecond line   ",
      progress: { stage: "section", index: 2, total: 3 },
    });
    act(() => FakeEventSource.latest!.send("ai-content://changed", { task_id: "t1" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("organizingSection"));
    expect(screen.getByText("Draft heading")).toBeInTheDocument();
    expect(screen.getByText("second line")).toBeInTheDocument();

    aiState = state({ error: { code: "999999", message: "provider went away" } });
    act(() => FakeEventSource.latest!.send("ai-content://changed", { task_id: "t1" }));
    await waitFor(() => expect(errorToasts).toEqual(["provider went away"]));
    act(() => FakeEventSource.latest!.send("ai-content://changed", { task_id: "t1" }));
    await act(async () => {});
    expect(errorToasts).toEqual(["provider went away"]);
    expect(generate_button()).toHaveTextContent("generate");
  });

  it("shows a stored result with its meta line and outline, and an old failure without a toast", async () => {
    aiState = state({ current_result: RESULT, error: { code: "999999", message: "old failure" } });
    open_view();
    const panel = await screen.findByRole("region", { name: "title" });
    expect(panel.querySelector("[data-ai-meta]")!.textContent).toMatch(/^byok · m-1 · /);
    expect(panel.querySelector("h1")).toHaveTextContent("Notes");
    // One h1 and three h2: the outline lists the h2 headings.
    const outline = await screen.findByRole("navigation", { name: "outline" });
    fireEvent.pointerEnter(outline);
    expect(screen.getAllByRole("button", { name: /One|Two|Three/ }).map((b) => b.textContent)).toEqual([
      "One",
      "Two",
      "Three",
    ]);
    expect(generate_button()).toHaveTextContent("regenerate");
    expect(errorToasts).toEqual([]);
  });

  it("hides the outline with a single heading of each level", async () => {
    aiState = state({ current_result: { ...RESULT, markdown: "# A\n\n## B\n\ntext" } });
    open_view();
    await screen.findByRole("region", { name: "title" });
    expect(screen.queryByRole("navigation", { name: "outline" })).toBeNull();
  });

  it("shows a failed state query as an alert with retry", async () => {
    let fail = true;
    bridge.on("get_ai_content_state", () => (fail ? reject({ code: "416900", message: "state broken" }) : aiState));
    open_view();
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("state broken");
    expect(generate_button()).toBeDisabled();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "retry" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(generate_button()).toBeEnabled();
  });

  it("sends an unusable default selection to the AI settings and saves only providers with models", async () => {
    let settings: AiSettingsView = { ...SETTINGS, default_model: { provider_id: "p3", model_id: "k" } };
    bridge.on("get_ai_settings", () => settings);
    bridge.on("set_default_ai_model", (args) => {
      settings = { ...settings, default_model: args.selection as AiSettingsView["default_model"] };
      return settings;
    });
    const router = open_view();
    await waitFor(() => expect(generate_button()).toBeEnabled());
    expect(generate_button()).toHaveAttribute("title", "generate · selectProvider");

    fireEvent.click(screen.getByRole("button", { name: "generationOptions" }));
    const provider = screen.getByRole("combobox", { name: "provider" });
    // The keyless provider is not offered.
    expect([...provider.querySelectorAll("option")].map((o) => o.textContent)).toEqual([
      "selectProvider",
      "official",
      "Mine",
      "Empty",
    ]);
    fireEvent.change(provider, { target: { value: "p2" } });
    expect(bridge.callsOf("set_default_ai_model")).toEqual([]);
    fireEvent.change(provider, { target: { value: "p1" } });
    await waitFor(() => expect(generate_button()).toHaveAttribute("title", "generate · Mine / Model One"));
    expect(bridge.callsOf("set_default_ai_model")).toEqual([{ selection: { provider_id: "p1", model_id: "m-1" } }]);

    settings = { ...settings, default_model: { provider_id: "p3", model_id: "k" } };
    bridge.on("set_default_ai_model", () => settings);
    fireEvent.change(screen.getByRole("combobox", { name: "provider" }), { target: { value: "velmorante" } });
    await waitFor(() => expect(generate_button()).toHaveAttribute("title", "generate · selectProvider"));
    fireEvent.click(generate_button());
    await waitFor(() => expect(router.state.location.pathname).toBe("/settings/ai"));
    expect(bridge.callsOf("start_ai_generation")).toEqual([]);
  });
});

describe("provider choices and thinking preview", () => {
  it("puts the official service first with its two models", () => {
    const choices = build_provider_choices(SETTINGS, "Official", OFFICIAL_MODELS);
    expect(choices.map((c) => [c.id, c.configured, c.models.map((m) => m.id)])).toEqual([
      ["velmorante", true, ["deepseek-flash", "deepseek-pro"]],
      ["p1", true, ["m-1"]],
      ["p2", true, []],
      ["p3", false, ["k"]],
    ]);
  });

  it.each([
    ["one\ntwo  \n", "two"],
    ["x".repeat(60), "x".repeat(60)],
    [`a\n${"0123456789".repeat(7)}`, `…${"0123456789".repeat(6)}`],
  ])("%j", (text, preview) => expect(thinking_preview(text)).toBe(preview));
});
